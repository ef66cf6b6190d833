#include "support/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/logger.h"
#include "support/system_error.h"

namespace virove {

void writeStdout(std::string_view text) {
  // Anything a library left in the stdio buffer goes first.
  if (std::fflush(stdout) != 0) {
    fail("write to standard output failed: {}", describeErrno(errno));
  }
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail("write to standard output failed: {}", describeErrno(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void writeStdout(std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
  }
  std::fflush(stdout);
}

}  // namespace virove
