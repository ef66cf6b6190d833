#include "support/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/files.h"
#include "support/system_error.h"

namespace virove::inline support {

namespace {

Error writeFailed(int cause) {
  return Error{"write to standard output failed: " + describeErrno(cause), ErrorKind::Io};
}

}  // namespace

MaybeError writeStdout(std::string_view text) {
  // Anything a library left in the stdio buffer goes first.
  int failed = std::fflush(stdout) != 0 ? errno : 0;
  if (failed == 0) {
    failed = writeAll(STDOUT_FILENO, text);
  }
  if (failed != 0) {
    return writeFailed(failed);
  }
  return {};
}

MaybeError writeStdout(std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces) {
    if (std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size()) {
      const int cause = errno;
      std::clearerr(stdout);
      return writeFailed(cause);
    }
  }
  if (std::fflush(stdout) != 0) {
    const int cause = errno;
    std::clearerr(stdout);
    return writeFailed(cause);
  }
  return {};
}

}  // namespace virove::inline support
