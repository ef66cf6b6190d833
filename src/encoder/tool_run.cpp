#include "encoder/tool_run.h"

#include <signal.h>

#include <sys/wait.h>

#include "encoder/interrupts.h"
#include "media/child_process.h"

namespace virove {

ToolRun runTool(const std::vector<std::string>& args, bool showStderr) {
  ToolRun result;
  ChildOptions options;
  bool raised = false;
  options.onStderr = [&](std::string_view piece) {
    if (showStderr) {
      writeStderr(piece);
    }
    // A signal that came in just before the child started was only noted;
    // raised again now, the process layer passes it on.
    if (const int noted = notedInterrupt(); noted != 0 && !raised) {
      raised = true;
      ::raise(noted);
    }
  };
  ChildRun run = runChild(args.at(0), args, options);
  if (!run.failure.empty()) {
    result.startFailure = run.failure;
    result.interruptSignal = run.interruptSignal;
    return result;
  }
  result.waitStatus = run.waitStatus;
  result.interruptSignal = run.interruptSignal;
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
