#pragma once

#include <string>
#include <vector>

namespace virove {

// How one run of the real ffmpeg ended.
struct ToolRun {
  // Why it could not be started or waited for (empty when it ran).
  std::string startFailure;
  int waitStatus = 0;
  // SIGINT, SIGTERM or SIGHUP when one arrived for this process while the
  // tool ran (it was passed on to the tool, which was then waited for).
  int interruptSignal = 0;
  std::string out;
  std::string err;
};

// Runs args[0] with the rest as its arguments, no shell. With `showStderr`
// the tool's standard error is copied to ours as it arrives.
ToolRun runTool(const std::vector<std::string>& args, bool showStderr);

// From now on the standard error of tools shown by runTool names every file
// of `folder` (the driver's private folder) as `target`, the target as the
// user gave it.
void showPrivateFilesAs(const std::string& folder, const std::string& target);

// Whether the run ended with exit status 0.
bool succeeded(const ToolRun& run);

// The driver's own exit status for a run that did not succeed: the tool's
// exit status, or 128 + the signal that ended it.
int failureExitStatus(const ToolRun& run);

}  // namespace virove
