#pragma once

#include <cstdint>
#include <string>

#include "process/command_runner.h"
#include "support/expected.h"
#include "support/time_value.h"

namespace virove::inline probe {

// What a clip or still needs to know of its input before its filter text can
// be built.
struct ClipProbe {
  std::string frameRate;  // as ffprobe gives it ("30/1"); may be empty
  TimeValue recorded;     // the recording time in the fixed zone `tzDiff` hours east
};

// Runs the frame-rate query, then the recording-time query. The error is the
// first query's that failed, after "ff command failed: ". A recording time in
// a camera's own format is logged and left out (the zero time value) when the
// clock does not need it.
Expected<ClipProbe> probeClipInput(const MediaTools& tools, const std::string& inputFile, std::int64_t tzDiff,
                                   bool needsRecordingTime = true);

}  // namespace virove::inline probe
