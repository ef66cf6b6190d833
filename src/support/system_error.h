#pragma once

#include <string>

#include "support/error.h"

namespace virove::inline support {

// The system's description of an errno value, starting in lower case
// ("no such file or directory").
std::string describeErrno(int errnum);

// The error of a system call that failed with `errnum`: its description, of
// kind Io, the number kept for callers to decide on.
Error systemError(int errnum);

}  // namespace virove::inline support
