#include "support/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/files.h"
#include "support/system_error.h"

namespace virove {

MaybeError writeStdout(std::string_view text) {
  // Anything a library left in the stdio buffer goes first.
  int failed = std::fflush(stdout) != 0 ? errno : 0;
  if (failed == 0) {
    failed = writeAll(STDOUT_FILENO, text);
  }
  if (failed != 0) {
    return Error{"write to standard output failed: " + describeErrno(failed), ErrorKind::Io};
  }
  return {};
}

void writeStdout(std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
  }
  std::fflush(stdout);
}

}  // namespace virove
