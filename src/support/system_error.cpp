#include "support/system_error.h"

#include <cstring>

#include "support/ascii.h"

namespace virove {

std::string describeErrno(int errnum) {
  const char* description = strerrordesc_np(errnum);
  return description != nullptr ? withLowerFirstLetter(description) : "errno " + std::to_string(errnum);
}

}  // namespace virove
