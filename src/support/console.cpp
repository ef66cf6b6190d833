/*
 * Writes the program's text to its standard streams and decides which console the shared one is.
 * StandardConsole sends output through stdio or straight to the descriptor, and flushes so that
 * nothing is left waiting in the buffer after a successful write. sharedConsole falls back to it
 * unless a SharedConsoleScope has put another in place.
 */
#include "support/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include <sys/ioctl.h>

#include "support/files.h"
#include "support/system_error.h"

namespace virove::inline support {

Error outputWriteFailed(int cause) {
  return Error{"write to standard output failed: " + describeErrno(cause), ErrorKind::Io};
}

namespace {

class StandardConsole final : public Console {
 public:
  MaybeError putOut(std::initializer_list<std::string_view> pieces) override {
    if (pieces.size() == 1) {
      // Anything a library left in the stdio buffer goes first.
      if (std::fflush(stdout) != 0) {
        return outputWriteFailed(errno);
      }
      // A single piece goes straight to the descriptor, so a large text is not copied through the
      // stdio buffer.
      if (const MaybeError failed = writeAll(STDOUT_FILENO, *pieces.begin())) {
        return outputWriteFailed(failed->errnum);
      }
      return {};
    }
    for (const std::string_view piece : pieces) {
      if (std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size()) {
        // Saved first, since later calls may change errno; clearing the stream's error flag keeps
        // this failure from marking later writes.
        const int cause = errno;
        std::clearerr(stdout);
        return outputWriteFailed(cause);
      }
    }
    // fwrite may only have filled the buffer, so a full disk can first show here.
    if (std::fflush(stdout) != 0) {
      const int cause = errno;
      std::clearerr(stdout);
      return outputWriteFailed(cause);
    }
    return {};
  }

  // A failing standard error leaves nowhere to report it.
  void writeErr(std::string_view text) override {
    [[maybe_unused]] const MaybeError lost = writeAll(STDERR_FILENO, text);
  }

  bool errIsTerminal() override {
    if (!errTerminal_) {
      errTerminal_ = ::isatty(STDERR_FILENO) == 1;
    }
    return *errTerminal_;
  }

  bool outIsTerminal() override {
    if (!outTerminal_) {
      outTerminal_ = ::isatty(STDOUT_FILENO) == 1;
    }
    return *outTerminal_;
  }

  std::size_t columns() override {
    // Asked anew every time, so that a resized window is followed.
    winsize size{};
    // A terminal that reports zero columns is treated like no terminal, so callers never get a
    // width of 0.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
      return size.ws_col;
    }
    return 80;
  }

 private:
  std::optional<bool> errTerminal_;
  std::optional<bool> outTerminal_;
};

// Not owned; null means the standard console.
Console* gShared = nullptr;

}  // namespace

Console& standardConsole() {
  static StandardConsole console;
  return console;
}

Console& sharedConsole() { return gShared != nullptr ? *gShared : standardConsole(); }

// The old pointer is saved before it is replaced, so scopes can nest; they must end in reverse
// order, and the console must outlive its scope.
SharedConsoleScope::SharedConsoleScope(Console& console) : previous_(gShared) { gShared = &console; }

SharedConsoleScope::~SharedConsoleScope() { gShared = previous_; }

}  // namespace virove::inline support
