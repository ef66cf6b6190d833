#pragma once

// What -input names and how it is cut decide how a clip or still is made: a
// folder cut by the time on the clock is a camera's consecutive recordings;
// anything else is cut as a video file always is. A range one recording holds is that recording's clip,
// with the offsets (and, for a recording timed by its name, the forced start)
// a user would have typed; a range across recordings is one joined clip.

#include "clip/clip_job.h"
#include "process/command_runner.h"
#include "support/expected.h"

namespace virove::inline clip {

// Why a folder of recordings cannot be cut as asked: a forced start, which
// sets the clock of one video.
inline constexpr ErrorCause kForcedStartOnFolder{"a forced start for a folder of recordings"};

// The job's clip (a folder: the range of its recordings).
MaybeError makeClip(const MediaTools& tools, const ClipJob& job);

// The job's still at its cut-from (a folder: in the recording that holds it).
MaybeError takeStill(const MediaTools& tools, const ClipJob& job);

}  // namespace virove::inline clip
