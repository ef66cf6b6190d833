#pragma once

#include <string>
#include <vector>

#include "process/child_process.h"
#include "support/console.h"
#include "support/expected.h"

namespace virove::inline process {

// The seam through which every external tool is run: the probe queries, the
// transcode and the capture take a runner, so that they can be driven by an
// in-process fake as well as by real child processes.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;

  // Runs args[0] with the other elements as its arguments and waits for it.
  // Success is exit status 0 and yields the captured standard output;
  // anything else yields the error text described at exec(). `onStderr`,
  // when set, sees standard error as it arrives.
  virtual Expected<std::string> run(const std::vector<std::string>& args, const OutputObserver& onStderr) = 0;

  Expected<std::string> run(const std::vector<std::string>& args) { return run(args, {}); }
};

// The same seam for a program that needs the whole outcome of a run rather
// than a success or an error: virove-ffmpeg ends with the tool's own exit
// status, passes its standard output on after a failure too and reads its
// standard error once it has ended.
class ToolRunner {
 public:
  virtual ~ToolRunner() = default;

  // Runs args[0] (a path; no PATH lookup) with the other elements as its
  // arguments and waits for it, as runChild does: the wait status or why the
  // run failed, the signal passed on to the tool if one came, and both
  // captured outputs (empty when the run failed). `onStderr`, when set, sees
  // standard error as it arrives. After a relayed signal the tool gets
  // kToolStopGrace to end.
  virtual ChildRun runToEnd(const std::vector<std::string>& args, const OutputObserver& onStderr) = 0;
};

// Child processes: run() through exec(), runToEnd() through runChild().
class ProcessRunner final : public CommandRunner, public ToolRunner {
 public:
  using CommandRunner::run;
  Expected<std::string> run(const std::vector<std::string>& args, const OutputObserver& onStderr) override;
  ChildRun runToEnd(const std::vector<std::string>& args, const OutputObserver& onStderr) override;
};

// The tools a run uses: how they are run and where they are.
struct MediaTools {
  CommandRunner& runner;
  std::string ffprobe;
  std::string ffmpeg;
  // Where the output lines go (standard output); the same console as the
  // shared one the log writes to.
  Console& console;
};

}  // namespace virove::inline process
