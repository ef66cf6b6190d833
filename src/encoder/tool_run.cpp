#include "encoder/tool_run.h"

#include <sys/wait.h>

#include "encoder/interrupts.h"
#include "media/child_process.h"
#include "support/system_error.h"

namespace virove {

ToolRun runTool(const std::vector<std::string>& args, bool showStderr) {
  ToolRun result;
  ChildRun run = runChild(args.at(0), args);
  if (run.startErrno != 0) {
    result.startFailure = "start " + args[0] + ": " + describeErrno(run.startErrno);
    return result;
  }
  if (showStderr) {
    writeStderr(run.err);
  }
  result.waitStatus = run.waitStatus;
  result.out = std::move(run.out);
  result.err = std::move(run.err);
  return result;
}

bool succeeded(const ToolRun& run) {
  return run.startFailure.empty() && WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0;
}

int failureExitStatus(const ToolRun& run) {
  if (!run.startFailure.empty()) {
    return 1;
  }
  if (WIFSIGNALED(run.waitStatus)) {
    return 128 + WTERMSIG(run.waitStatus);
  }
  const int status = WIFEXITED(run.waitStatus) ? WEXITSTATUS(run.waitStatus) : 1;
  return status != 0 ? status : 1;
}

}  // namespace virove
