#include "process/exec.h"

#include <cerrno>

#include <sys/wait.h>

#include "process/command_runner.h"
#include "process/tool_failure.h"
#include "support/logger.h"
#include "support/signal_names.h"
#include "support/text_format.h"

namespace virove::inline process {
namespace {

// The grace a tool gets to end after a relayed signal. The tool may be
// virove-ffmpeg, which passes the signal on to the real ffmpeg, gives it
// kToolStopGrace and then removes its scratch folder: it gets longer than
// that, so that it is never killed in the middle of its clean-up.
constexpr std::chrono::milliseconds kStopGrace{10000};
static_assert(kStopGrace >= 3 * kToolStopGrace);

}  // namespace

Expected<std::string> ProcessRunner::run(const std::vector<std::string>& args,
                                         const OutputObserver& onStderr) {
  return exec(args, onStderr);
}

ChildRun ProcessRunner::runToEnd(const std::vector<std::string>& args, const OutputObserver& onStderr) {
  ChildOptions options;
  options.onStderr = onStderr;
  ChildRun run = runChild(args.at(0), args, options);
  if (!run.failure.empty()) {
    // Whatever was read before the failure is no output of the tool's.
    run.out.clear();
    run.err.clear();
  }
  return run;
}

std::string interruptedMessage(int signal, const std::string& program, bool killedAfterGrace) {
  return "interrupted by " + signalAbbreviation(signal) + " (" + signalDescription(signal) + "): " + program +
         (killedAfterGrace ? " did not stop in time and was killed" : " was stopped");
}

Expected<std::string> exec(const std::vector<std::string>& args, const OutputObserver& onStderr) {
  const std::string& program = args.at(0);
  const std::optional<std::string> resolved = lookPath(program);
  if (resolved) {
    std::vector<std::string> shown = args;
    shown[0] = *resolved;
    logInfo("exec command :{}", joinWords(shown));
  } else {
    logInfo("exec command :{}", joinWords(args));
  }

  // The captured output goes into the result in one copy, freed block by
  // block on the way: a large output costs about its own size.
  OutputBuffer out;
  OutputBuffer err;
  std::string reason;
  ErrorKind kind = ErrorKind::ToolFailed;
  int status = 0;
  if (!resolved) {
    reason = "start " + program + ": executable file not found in $PATH";
    kind = ErrorKind::ToolMissing;
  } else {
    ChildOptions options;
    options.onStderr = onStderr;
    options.killGrace = kStopGrace;
    ChildRun run = runChild(*resolved, args, options, out, err);
    if (run.interruptSignal != 0) {
      return Error{interruptedMessage(run.interruptSignal, *resolved, run.killedAfterGrace),
                   ErrorKind::Interrupted, program, run.interruptSignal};
    }
    if (!run.failure.empty()) {
      reason = std::move(run.failure);
      // Only a program named by its path can be missing here: a name found
      // in PATH exists, and what is missing is what it needs to start.
      if (run.startErrno == ENOENT && *resolved == program) {
        kind = ErrorKind::ToolMissing;
      }
    } else if (WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0) {
      err.clear();
      return out.take();
    } else {
      reason = describeWaitStatus(run.waitStatus);
      status = WIFSIGNALED(run.waitStatus) ? 128 + WTERMSIG(run.waitStatus) : WEXITSTATUS(run.waitStatus);
    }
  }
  out.clear();
  // Room for the context a caller puts in front of the text ("... command
  // error: "), so that a large standard error is not copied to add it.
  constexpr std::size_t kContextRoom = 256;
  const std::string command = joinWords(args);
  const std::string prefix = "exec failed: running " + command + " failed with stderr ";
  const std::string suffix = ": " + reason;
  Error error{err.take(prefix, suffix, kContextRoom), kind, program};
  error.status = status;
  const std::string_view stderrText = std::string_view(error.message).substr(
      prefix.size(), error.message.size() - prefix.size() - suffix.size());
  describeToolFailure(error, program, command, stderrText, reason);
  return error;
}

}  // namespace virove::inline process
