#include "support/console.h"

#include <cstdio>

namespace virove {

void writeStdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace virove
