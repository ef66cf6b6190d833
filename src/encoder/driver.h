#pragma once

#include <string>
#include <vector>

#include "encoder/clip_list.h"
#include "encoder/target_file.h"
#include "process/command_runner.h"
#include "support/expected.h"

namespace virove::inline encoder {

// The whole of virove-ffmpeg: `argv` as main received it. Returns the exit
// status; a list it does not recognise replaces this process with the real
// ffmpeg and returns only when that cannot be started.
int runFfmpegDriver(const std::vector<std::string>& argv);

// What a clip or still run works with: how its tools run and where they are.
struct DriverTools {
  ToolRunner& runner;
  std::string ffmpeg;
  // The ffprobe that checks where a cut's seek lands, or why there is none.
  Expected<std::string> ffprobe;
};

// A clip list with its checked target: chooses the encoder, makes the cut
// exact, encodes in the private folder until an encode fits (at most three),
// and renames the one kept onto the target. The driver's lines and ffmpeg's
// standard error go to our standard error, ffmpeg's standard output to ours.
// Returns the exit status.
int runTranscode(const DriverTools& tools, TranscodeList list, const TargetFile& target);

// The same for a joined clip's list, every piece cut exactly.
int runJoined(const DriverTools& tools, JoinedList list, const TargetFile& target);

// The same for a still list: one encode, renamed onto the target.
int runCapture(const DriverTools& tools, CaptureList list, const TargetFile& target);

}  // namespace virove::inline encoder
