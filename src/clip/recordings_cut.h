#pragma once

// What -input names decides how a clip or still is made: a video file is cut
// as it always is; a folder is a camera's consecutive recordings, cut by the
// time on the clock. A range one recording holds is that recording's clip,
// with the offsets (and, for a recording timed by its name, the forced start)
// a user would have typed; a range across recordings is one joined clip.

#include "clip/clip_job.h"
#include "process/command_runner.h"
#include "support/expected.h"

namespace virove::inline clip {

// Why a folder of recordings cannot be cut as asked: offsets where dates and
// times are needed, a forced start.
inline constexpr ErrorCause kFolderNeedsClockCut{"a folder of recordings is cut by the clock"};

// The job's clip (a folder: the range of its recordings).
MaybeError makeClip(const MediaTools& tools, const ClipJob& job);

// The job's still at its cut-from (a folder: in the recording that holds it).
MaybeError takeStill(const MediaTools& tools, const ClipJob& job);

}  // namespace virove::inline clip
