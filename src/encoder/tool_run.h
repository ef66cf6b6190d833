#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "process/command_runner.h"

namespace virove::inline encoder {

// The driver's private folder and the target as the user gave it: in the
// tool messages the driver shows, every file of the folder is named as the
// target.
struct PrivateFiles {
  std::string folder;
  std::string target;
};

// Runs `args` through `runner` with the tool's standard error copied to ours
// as it arrives, its private files shown as the target when `privateFiles`
// is given.
ChildRun runShown(ToolRunner& runner, const std::vector<std::string>& args, const PrivateFiles* privateFiles);

// Whether the run ended with exit status 0.
bool succeeded(const ChildRun& run);

// The driver's own exit status for a run that did not succeed: the tool's
// exit status, or 128 + the signal that ended it.
int failureExitStatus(const ChildRun& run);

// The last line of a tool's standard error with text in it, at most 200
// bytes of it.
std::string lastLine(std::string_view text);

// Writes all of `text` to standard error through the shared console, unbuffered; a failing standard
// error leaves nowhere to report it.
void writeStderr(std::string_view text);

}  // namespace virove::inline encoder
