#include "support/logger.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <utf8proc.h>

#include "support/ascii.h"
#include "support/terminal.h"
#include "support/text_format.h"
#include "support/time_value.h"

namespace virove {
namespace {

const auto kProgramStart = std::chrono::steady_clock::now();

LogLevel gThreshold = LogLevel::Info;

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Panic:
      return "panic";
    case LogLevel::Fatal:
      return "fatal";
    case LogLevel::Error:
      return "error";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Info:
      return "info";
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Trace:
      return "trace";
  }
  return "unknown";
}

int levelColour(LogLevel level) {
  switch (level) {
    case LogLevel::Panic:
    case LogLevel::Fatal:
    case LogLevel::Error:
      return 31;
    case LogLevel::Warning:
      return 33;
    case LogLevel::Info:
      return 36;
    case LogLevel::Debug:
    case LogLevel::Trace:
      return 37;
  }
  return 37;
}

bool isBareValueChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
}

std::string keyValue(std::string_view value) {
  for (const char c : value) {
    if (!isBareValueChar(c)) {
      return quote(value);
    }
  }
  return std::string(value);
}

// The message as the terminal shows it: control characters (C0 but tab, DEL,
// C1, and a lone byte in the C1 range, which an 8-bit terminal also obeys)
// are written as escapes, so that a path or a tool's text cannot move the
// cursor, retitle the window or clear the screen.
std::string escapeTerminalControls(std::string_view message) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto appendEscape = [&](std::string& out, std::string_view prefix, unsigned value) {
    out += prefix;
    out += kHex[(value >> 4) & 0xFu];
    out += kHex[value & 0xFu];
  };
  std::string out;
  out.reserve(message.size());
  std::size_t pos = 0;
  while (pos < message.size()) {
    utf8proc_int32_t cp = 0;
    const auto rest = static_cast<utf8proc_ssize_t>(message.size() - pos);
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(message.data() + pos), rest, &cp);
    if (length <= 0) {
      // Not UTF-8: a lone byte, shown as is unless an 8-bit terminal would
      // obey it as a C1 control.
      const auto byte = static_cast<unsigned char>(message[pos]);
      if (byte < 0xA0) {
        appendEscape(out, "\\x", byte);
      } else {
        out += message[pos];
      }
      ++pos;
      continue;
    }
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if ((cp < 0x20 && cp != '\t') || cp == 0x7F) {
      appendEscape(out, "\\x", static_cast<unsigned>(cp));
    } else if (cp >= 0x80 && cp < 0xA0) {
      appendEscape(out, "\\u00", static_cast<unsigned>(cp));
    } else {
      out.append(message.substr(pos, static_cast<std::size_t>(length)));
    }
    pos += static_cast<std::size_t>(length);
  }
  return out;
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // nowhere left to report a failing standard error
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void setLogThreshold(LogLevel threshold) { gThreshold = threshold; }

bool logEnabled(LogLevel level) { return level <= gThreshold; }

std::string formatKeyValueLine(std::string_view time, LogLevel level, std::string_view message) {
  return "time=" + keyValue(time) + " level=" + std::string(levelName(level)) + " msg=" + keyValue(message) +
         "\n";
}

std::string formatTerminalLine(LogLevel level, long long elapsedSeconds, std::string_view message) {
  if (!message.empty() && message.back() == '\n') {
    message.remove_suffix(1);
  }
  const std::string shown = escapeTerminalControls(message);
  std::string name(levelName(level).substr(0, 4));
  for (char& c : name) {
    c = asciiUpper(c);
  }
  std::string line =
      fmt::format("\x1b[{}m{}\x1b[0m[{:04}] {}", levelColour(level), name, elapsedSeconds, shown);
  const std::size_t width = codePointCount(shown);
  if (width < 44) {
    line.append(44 - width, ' ');
  }
  line += " \n";
  return line;
}

void logMessage(LogLevel level, std::string_view message) {
  if (level > gThreshold) {
    return;
  }
  std::string line;
  if (stderrIsTerminal()) {
    clearStatusLine();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - kProgramStart);
    line = formatTerminalLine(level, static_cast<long long>(elapsed.count()), message);
  } else {
    const auto now = TimeValue::fromUnix(static_cast<std::int64_t>(std::time(nullptr)), 0, Zone::local());
    line = formatKeyValueLine(now.rfc3339Seconds(), level, message);
  }
  writeAll(STDERR_FILENO, line);
}

void exitWithError(std::string_view message) {
  logMessage(LogLevel::Error, message);
  writeFailureNotes(message);
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace virove
