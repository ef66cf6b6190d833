#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace virove {

// The captured standard output of a successful run.
using CapturedOutput = std::optional<std::string>;

// Runs args[0] with the other elements as its arguments (no shell), waiting
// for it to end. Success is exit status 0 and yields the captured standard
// output. Any other outcome yields no output and the error
// "exec failed: running <args> failed with stderr <stderr>: <reason>".
// Logs "exec command :<command>" before the child starts.
WithError<CapturedOutput> exec(const std::vector<std::string>& args);

}  // namespace virove
