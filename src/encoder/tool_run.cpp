#include "encoder/tool_run.h"

#include <signal.h>

#include <optional>

#include <sys/wait.h>

#include "encoder/interrupts.h"
#include "encoder/private_names.h"
#include "media/child_process.h"

namespace virove {
namespace {

struct PrivateFiles {
  std::string folder;
  std::string target;
};

std::optional<PrivateFiles>& privateFiles() {
  static std::optional<PrivateFiles> files;
  return files;
}

}  // namespace

void showPrivateFilesAs(const std::string& folder, const std::string& target) {
  privateFiles() = PrivateFiles{folder, target};
}

ToolRun runTool(const std::vector<std::string>& args, bool showStderr) {
  ToolRun result;
  ChildOptions options;
  bool raised = false;
  std::optional<PrivateNameFilter> filter;
  if (showStderr && privateFiles()) {
    filter.emplace(privateFiles()->folder, privateFiles()->target);
  }
  options.onStderr = [&](std::string_view piece) {
    if (filter) {
      writeStderr(filter->take(piece));
    } else if (showStderr) {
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
  if (filter) {
    writeStderr(filter->finish());
  }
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
