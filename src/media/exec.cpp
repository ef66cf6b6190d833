/*
 * Finds a program, logs the command, runs it and folds every way of failing into one error text.
 * The resolved path is what gets logged and started, while argv[0] and the error's command keep
 * the caller's spelling.
 */
#include "media/exec.h"

#include <sys/wait.h>

#include "media/child_process.h"
#include "support/logger.h"
#include "support/system_error.h"
#include "support/text_format.h"

namespace virove {

WithError<CapturedOutput> exec(const std::vector<std::string>& args) {
  WithError<CapturedOutput> result;
  // at() throws std::out_of_range for an empty list.
  const std::string& program = args.at(0);
  const std::optional<std::string> resolved = lookPath(program);
  if (resolved) {
    std::vector<std::string> shown = args;
    shown[0] = *resolved;
    logInfo("exec command :{}", joinWords(shown));
  } else {
    logInfo("exec command :{}", joinWords(args));
  }

  std::string capturedErr;
  std::string reason;
  if (!resolved) {
    // No child ran, so capturedErr stays empty and the message reads "with stderr : start ...".
    reason = "start " + program + ": executable file not found in $PATH";
  } else {
    ChildRun run = runChild(*resolved, args);
    if (run.startErrno != 0) {
      reason = "start " + *resolved + ": " + describeErrno(run.startErrno);
    } else if (WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0) {
      // Standard error of a successful run is dropped.
      result.value = std::move(run.out);
      return result;
    } else {
      capturedErr = std::move(run.err);
      reason = describeWaitStatus(run.waitStatus);
    }
  }
  result.err =
      Error{"exec failed: running " + joinWords(args) + " failed with stderr " + capturedErr + ": " + reason};
  return result;
}

}  // namespace virove
