#pragma once

#include <string>
#include <vector>

#include "media/child_process.h"
#include "support/expected.h"

namespace virove {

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

// Child processes, through exec().
class ProcessRunner final : public CommandRunner {
 public:
  using CommandRunner::run;
  Expected<std::string> run(const std::vector<std::string>& args, const OutputObserver& onStderr) override;
};

// The tools a run uses: how they are run and where they are.
struct MediaTools {
  CommandRunner& runner;
  std::string ffprobe;
  std::string ffmpeg;
};

}  // namespace virove
