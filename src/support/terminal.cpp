#include "support/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include <sys/ioctl.h>

#include "support/files.h"

namespace virove::inline support {
namespace {

std::optional<bool> gTerminal;
bool gStatusShown = false;

// A failing standard error leaves nowhere to report it.
void writeStderr(std::string_view data) { writeAll(STDERR_FILENO, data); }

// The length of the longest prefix holding at most `limit` UTF-8 code points.
std::size_t prefixOfCodePoints(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) {
      if (count == limit) {
        return i;
      }
      ++count;
    }
  }
  return text.size();
}

}  // namespace

bool stderrIsTerminal() {
  if (!gTerminal) {
    gTerminal = ::isatty(STDERR_FILENO) == 1;
  }
  return *gTerminal;
}

bool stdoutAndStderrAreTerminals() {
  static const bool both = stderrIsTerminal() && ::isatty(STDOUT_FILENO) == 1;
  return both;
}

std::size_t terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

std::string statusLineBytes(std::string_view text, std::size_t columns) {
  const std::size_t room = columns > 1 ? columns - 1 : 0;
  std::string out = "\r";
  out.append(text.substr(0, prefixOfCodePoints(text, room)));
  out += "\x1b[K";
  return out;
}

void showStatusLine(std::string_view text) {
  if (!stderrIsTerminal()) {
    return;
  }
  writeStderr(statusLineBytes(text, terminalColumns()));
  gStatusShown = true;
}

void clearStatusLine() {
  if (!gStatusShown) {
    return;
  }
  writeStderr("\r\x1b[K");
  gStatusShown = false;
}

void writeTerminalNote(std::string_view line) {
  if (!stderrIsTerminal()) {
    return;
  }
  clearStatusLine();
  std::string out(line);
  out += '\n';
  writeStderr(out);
}

}  // namespace virove::inline support
