#pragma once

#include <string>

namespace virove::inline support {

// The system's description of an errno value, starting in lower case
// ("no such file or directory").
std::string describeErrno(int errnum);

}  // namespace virove::inline support
