#pragma once

// From a clip job and what the probes found to the filter text and length
// ffmpeg is given: the clip's offsets read, the clock's start set from the
// recording time or the forced start, the overlay text built.

#include <string>

#include "clip/clip_job.h"
#include "clip/clip_offset.h"
#include "overlay/draw_text.h"
#include "probe/clip_probe.h"
#include "support/expected.h"
#include "support/time_value.h"

namespace virove::inline clip {

struct DrawTextResult {
  std::string drawTextOpts;
  double requestDuration = 0;
  // The clip start as ffmpeg is given it after -ss: the cut-from text
  // unchanged, unless ffmpeg cannot read its hour field (see seekText).
  std::string seekPosition;
};

// From the job and what the probes found (frame rate, recording time): reads
// the clip offsets and returns the -vf filter text (crop, clock, signature) and
// the clip duration in seconds. Runs no tool and reads no option. The error
// is the line that ends the run ("Parse time error: ...", no font on macOS).
Expected<DrawTextResult> detectMetadataAndGenerateTextOpts(const ClipJob& job, const ClipProbe& probed);

// The clock's start for a clip cut at `from`: `base` (whole seconds; its
// fraction is not used) plus the whole offset, microseconds included. ffmpeg
// gives the frame at the cut the timestamp 0, so every frame then shows the
// same time whatever the cut. A start past the largest Unix second stays at
// that second, with no fraction.
ClockStart clockStart(const TimeValue& base, const ClipOffset& from);

}  // namespace virove::inline clip
