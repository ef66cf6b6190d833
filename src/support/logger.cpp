#include "support/logger.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <utf8proc.h>

#include "support/ascii.h"
#include "support/console.h"
#include "support/terminal.h"
#include "support/text_format.h"
#include "support/time_value.h"

namespace virove::inline support {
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

// The message as the terminal shows it: its line ends stay line ends (a tool's
// output dumped in one message reads as the lines it was); other control
// characters (C0 but tab and line end, DEL, C1, and a lone byte in the C1
// range, which an 8-bit terminal also obeys) are written as escapes, so that a
// path or a tool's text cannot move the cursor back, retitle the window or
// clear the screen. A line end counts as one character of the padded width. Appends message[pos...]
// until at least `budget` bytes are used; returns the position reached.
std::size_t appendTerminalShownPart(std::string_view message, std::size_t pos, std::size_t budget,
                                    std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto appendEscape = [&](std::string_view prefix, unsigned value) {
    out += prefix;
    out += kHex[(value >> 4) & 0xFu];
    out += kHex[value & 0xFu];
  };
  const std::size_t stop = budget >= message.size() - pos ? message.size() : pos + budget;
  while (pos < stop) {
    utf8proc_int32_t cp = 0;
    const auto rest = static_cast<utf8proc_ssize_t>(message.size() - pos);
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(message.data() + pos), rest, &cp);
    if (length <= 0) {
      // Not UTF-8: a lone byte, shown as is unless an 8-bit terminal would
      // obey it as a C1 control.
      const auto byte = static_cast<unsigned char>(message[pos]);
      if (byte < 0xA0) {
        appendEscape("\\x", byte);
      } else {
        out += message[pos];
      }
      ++pos;
      continue;
    }
    if (cp == '\n') {
      out += '\n';
    } else if (cp == '\r') {
      out += "\\r";
    } else if ((cp < 0x20 && cp != '\t') || cp == 0x7F) {
      appendEscape("\\x", static_cast<unsigned>(cp));
    } else if (cp >= 0x80 && cp < 0xA0) {
      appendEscape("\\u00", static_cast<unsigned>(cp));
    } else {
      out.append(message.substr(pos, static_cast<std::size_t>(length)));
    }
    pos += static_cast<std::size_t>(length);
  }
  return pos;
}

// Where a line is rendered: kept whole, or (streaming) written to the shared
// console's standard error each time a piece's worth has collected.
constexpr std::size_t kLinePiece = 64 * 1024;

class LineSink {
 public:
  explicit LineSink(bool streaming) : streaming_(streaming) {}
  std::string& text() { return text_; }
  void pieceDone() {
    if (streaming_ && text_.size() >= kLinePiece) {
      flush();
    }
  }
  void flush() {
    sharedConsole().writeErr(text_);
    text_.clear();
  }
  std::string take() { return std::move(text_); }

 private:
  bool streaming_;
  std::string text_;
};

using MessageParts = std::initializer_list<std::string_view>;

// The message is the parts one after another; each part starts at a code
// point, so rendering them one by one renders the whole.
void renderKeyValueLine(LineSink& sink, std::string_view time, LogLevel level, MessageParts parts) {
  std::string& out = sink.text();
  out += "time=";
  out += keyValue(time);
  out += " level=";
  out += levelName(level);
  out += " msg=";
  bool bare = true;
  for (const std::string_view part : parts) {
    bare = bare && std::all_of(part.begin(), part.end(), isBareValueChar);
  }
  if (!bare) {
    out += '"';
  }
  for (const std::string_view part : parts) {
    std::size_t pos = 0;
    while (pos < part.size()) {
      if (bare) {
        const std::size_t length = std::min(kLinePiece, part.size() - pos);
        out.append(part.substr(pos, length));
        pos += length;
      } else {
        pos = appendQuotedPart(part, pos, kLinePiece, out);
      }
      sink.pieceDone();
    }
  }
  if (!bare) {
    out += '"';
  }
  out += '\n';
}

void renderTerminalLine(LineSink& sink, LogLevel level, long long elapsedSeconds, MessageParts parts) {
  // One line end at the end of the message is the line's own.
  std::vector<std::string_view> shownParts(parts);
  for (auto it = shownParts.rbegin(); it != shownParts.rend(); ++it) {
    if (!it->empty()) {
      if (it->back() == '\n') {
        it->remove_suffix(1);
      }
      break;
    }
  }
  std::string name(levelName(level).substr(0, 4));
  for (char& c : name) {
    c = asciiUpper(c);
  }
  std::string& out = sink.text();
  out += fmt::format("\x1b[{}m{}\x1b[0m[{:04}] ", levelColour(level), name, elapsedSeconds);
  std::size_t width = 0;
  for (const std::string_view part : shownParts) {
    std::size_t pos = 0;
    while (pos < part.size()) {
      const std::size_t before = out.size();
      pos = appendTerminalShownPart(part, pos, kLinePiece, out);
      width += codePointCount(std::string_view(out).substr(before));
      sink.pieceDone();
    }
  }
  if (width < 44) {
    out.append(44 - width, ' ');
  }
  out += " \n";
}

}  // namespace

void setLogThreshold(LogLevel threshold) { gThreshold = threshold; }

bool logEnabled(LogLevel level) { return level <= gThreshold; }

std::string formatKeyValueLine(std::string_view time, LogLevel level, std::string_view message) {
  LineSink sink(false);
  renderKeyValueLine(sink, time, level, {message});
  return sink.take();
}

std::string formatTerminalLine(LogLevel level, long long elapsedSeconds, std::string_view message) {
  LineSink sink(false);
  renderTerminalLine(sink, level, elapsedSeconds, {message});
  return sink.take();
}

void logParts(LogLevel level, std::initializer_list<std::string_view> parts) {
  if (level > gThreshold) {
    return;
  }
  std::size_t size = 0;
  for (const std::string_view part : parts) {
    size += part.size();
  }
  // An ordinary line goes out in one write; a message larger than a piece is
  // rendered and written piece by piece instead of being copied whole.
  LineSink sink(size > kLinePiece);
  if (stderrIsTerminal()) {
    clearStatusLine();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - kProgramStart);
    renderTerminalLine(sink, level, static_cast<long long>(elapsed.count()), parts);
  } else {
    const auto now = TimeValue::fromUnix(static_cast<std::int64_t>(std::time(nullptr)), 0, Zone::local());
    renderKeyValueLine(sink, now.rfc3339Seconds(), level, parts);
  }
  sink.flush();
}

void logMessage(LogLevel level, std::string_view message) { logParts(level, {message}); }

}  // namespace virove::inline support
