#pragma once

#include <optional>
#include <string>
#include <vector>

#include "process/child_process.h"
#include "support/expected.h"

namespace virove::inline process {

// Runs args[0] with the other elements as its arguments (no shell), waiting
// for it to end. Success is exit status 0 and yields the captured standard
// output. Any other outcome yields no output and the error
// "exec failed: running <args> failed with stderr <stderr>: <reason>", of kind
// ToolMissing when the program was not found and ToolFailed otherwise (its
// `tool` is args[0]; its `status` the exit status, or 128 + the signal that
// ended the child, when it ended on its own). Logs "exec command :<command>" before the child starts.
// `onStderr`, when given, sees the child's standard error as it arrives.
//
// A SIGINT, SIGTERM, SIGHUP or SIGQUIT that arrives while the child runs is
// passed on to it; once the child has ended, the error is of kind Interrupted,
// holds the signal and reads as interruptedMessage: the line that ends the
// run, with exit status 128 + the signal number.
Expected<std::string> exec(const std::vector<std::string>& args, const OutputObserver& onStderr = {});

// The error line written when a relayed signal ends the run.
std::string interruptedMessage(int signal, const std::string& program, bool killedAfterGrace);

}  // namespace virove::inline process
