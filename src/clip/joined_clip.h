#pragma once

// One clip of stretches of several inputs (a camera's consecutive
// recordings), played one after another, each with the clock of its own
// recording: a gap between recordings shows as a jump of the clock. Made in
// one encode by the size-keeping encoder program, which cuts every stretch
// exactly and keeps the whole within the requested size.

#include <cstdint>
#include <string>
#include <vector>

#include "clip/clip_job.h"
#include "contract/clip_command.h"
#include "process/command_runner.h"
#include "support/expected.h"
#include "support/time_value.h"

namespace virove::inline clip {

// A stretch of one input: from `fromMicros` to `toMicros`, positions from its
// start, whose clock shows `clockBase`'s whole second at the start.
struct ClipPiece {
  std::string input;
  TimeValue clockBase;
  std::int64_t fromMicros = 0;
  std::int64_t toMicros = 0;
};

// The joined clip's list for `pieces`, each through the crop, clock and
// signature filters of `job` with its own clock and `frameRates` (one per
// piece, as ffprobe gives them, empty for "1"), at the bitrate that spreads
// the job's size over the whole length, written to the job's output.
JoinedList joinedClipList(const ClipJob& job, const std::vector<ClipPiece>& pieces,
                          const std::vector<std::string>& frameRates, const std::string& fontfileOpts);

// Makes the job's clip of `pieces` (two or more): probes each input's frame
// rate, then one run of the size-keeping encoder (found from the job's
// -bin-ffmpeg, process/tool_path.h). The error is the line that ends the
// run.
MaybeError makeJoinedClip(const MediaTools& tools, const ClipJob& job, const std::vector<ClipPiece>& pieces);

}  // namespace virove::inline clip
