/*
 * Draws and erases one status line through the shared console, whose statusShown flag links the
 * calls: drawing sets it, and erasing does nothing unless it is set. A note clears the line first,
 * so that it starts on an empty one.
 */
#include "support/terminal.h"

#include "support/console.h"

namespace virove::inline support {
namespace {

// The length of the longest prefix holding at most `limit` UTF-8 code points.
std::size_t prefixOfCodePoints(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a character, so the cut falls on a lead byte: for "aéb"
    // and limit 2 it is at 3.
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

bool stderrIsTerminal() { return sharedConsole().errIsTerminal(); }

bool stdoutAndStderrAreTerminals() { return sharedConsole().bothAreTerminals(); }

std::size_t terminalColumns() { return sharedConsole().columns(); }

std::string statusLineBytes(std::string_view text, std::size_t columns) {
  // Widths 0 and 1 leave no room; the test also keeps the unsigned subtraction from wrapping.
  const std::size_t room = columns > 1 ? columns - 1 : 0;
  std::string out = "\r";
  out.append(text.substr(0, prefixOfCodePoints(text, room)));
  out += "\x1b[K";
  return out;
}

void showStatusLine(std::string_view text) {
  Console& console = sharedConsole();
  if (!console.errIsTerminal()) {
    return;
  }
  console.writeErr(statusLineBytes(text, console.columns()));
  console.statusShown = true;
}

void clearStatusLine() {
  Console& console = sharedConsole();
  if (!console.statusShown) {
    return;
  }
  console.writeErr("\r\x1b[K");
  console.statusShown = false;
}

void writeTerminalNote(std::string_view line) {
  Console& console = sharedConsole();
  if (!console.errIsTerminal()) {
    return;
  }
  clearStatusLine();
  std::string out(line);
  out += '\n';
  console.writeErr(out);
}

}  // namespace virove::inline support
