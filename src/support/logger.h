#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace virove::inline support {

enum class LogLevel { Panic, Fatal, Error, Warning, Info, Debug, Trace };

// The process-wide levelled logger writing to standard error. Whether standard
// error is a terminal is decided once, at the first message written.
void setLogThreshold(LogLevel threshold);
// Whether a message of this level would be written: a message below the
// threshold is not even formatted (it may carry a whole tool output).
bool logEnabled(LogLevel level);
void logMessage(LogLevel level, std::string_view message);
// The message is the parts one after another, each starting at a code point.
// They are rendered without being joined, so a message that holds a whole
// tool output costs no copy of it.
void logParts(LogLevel level, std::initializer_list<std::string_view> parts);

// One line of the key=value form: time, level and message.
std::string formatKeyValueLine(std::string_view time, LogLevel level, std::string_view message);
// One line of the coloured terminal form.
std::string formatTerminalLine(LogLevel level, long long elapsedSeconds, std::string_view message);

template <typename... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) {
  if (logEnabled(LogLevel::Error)) {
    logMessage(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
  }
}

template <typename... Args>
void logInfo(fmt::format_string<Args...> format, Args&&... args) {
  if (logEnabled(LogLevel::Info)) {
    logMessage(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
  }
}

template <typename... Args>
void logDebug(fmt::format_string<Args...> format, Args&&... args) {
  if (logEnabled(LogLevel::Debug)) {
    logMessage(LogLevel::Debug, fmt::format(format, std::forward<Args>(args)...));
  }
}

}  // namespace virove::inline support
