#pragma once

#include <string>

namespace virove::inline support {

// Names of signals from one fixed table, so that every host prints the same
// words for the same signal whatever its C library calls it.

// "SIGTERM"; "signal 34" for a number the table does not hold.
std::string signalAbbreviation(int signal);

// "terminated", "killed", "segmentation fault"; "signal 34" for a number the
// table does not hold.
std::string signalDescription(int signal);

}  // namespace virove::inline support
