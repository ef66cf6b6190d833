#pragma once

// Cutting by the time on the clock: cut points written as dates and times
// ("2019-10-05 14:32:10") are placed on the clock a clip draws, which runs
// from the clock's base (the recording time or the forced start, whole
// seconds) plus the position in the video, and turned into the offsets a user
// would have typed for the same frames.

#include <cstdint>
#include <optional>
#include <string>

#include "clip/clip_job.h"
#include "probe/clip_probe.h"
#include "process/command_runner.h"
#include "support/expected.h"
#include "support/time_value.h"

namespace virove::inline clip {

// Why a request's cut points cannot be placed: a date and time that does not
// parse or lies outside the recording, a range that ends before it starts,
// cut points of two kinds, a recording without a time.
inline constexpr ErrorCause kBadClockCut{"a cut by the clock that cannot be placed"};

// Whether the job cuts by dates and times; refused when one cut point is a
// date and time and the other an offset.
Expected<bool> cutsByClock(const ClipJob& job);

// A position as a user writes an offset: "2:10.000000" under an hour,
// "1:02:10.500000" from an hour on, to the microsecond.
std::string offsetText(std::int64_t micros);

// The instant a date-and-time cut point stands for. Without a zone it is the
// local wall time; where the clocks showed it twice the one in
// [first, last] is taken (the earlier when both are), and a wall time the
// clocks skipped is refused.
Expected<TimeValue> cutInstant(const std::string& text, const TimeValue& first, const TimeValue& last);

// The job with its dates and times turned into offsets on a clock whose base
// is `base` over a video of `lengthSeconds` (unknown: no end check), logging
// each offset used; refuses a time outside the video and a range that ends
// at or before it starts (a `still` has one time, its cut-from). A job that cuts by
// offsets comes back as it is.
Expected<ClipJob> placeClockCuts(const ClipJob& job, const TimeValue& base, std::optional<double> lengthSeconds,
                                 bool still);

// For a job that cuts by the clock, its cut points placed on its input's
// clock: from the forced start, else from the recording time `probed` read,
// over the input's length (one more ffprobe run). An input without a
// recording time is refused unless a start is forced. Other jobs come back
// as they are.
Expected<ClipJob> placeOnClock(const MediaTools& tools, const ClipJob& job, const ClipProbe& probed, bool still);

}  // namespace virove::inline clip
