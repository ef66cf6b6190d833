#include "support/system_error.h"

#include <cctype>
#include <cstring>

namespace virove {

std::string describeErrno(int errnum) {
  std::string text =
      strerrordesc_np(errnum) != nullptr ? strerrordesc_np(errnum) : "errno " + std::to_string(errnum);
  if (!text.empty()) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace virove
