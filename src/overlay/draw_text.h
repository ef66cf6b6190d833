#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "media/clip_probe.h"
#include "overlay/clip_job.h"
#include "support/error.h"
#include "support/expected.h"
#include "support/host.h"

namespace virove {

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

// The pieces below are the builder's pure steps, kept apart so that both host
// flavours can be checked on any machine.

// Whether the clock is drawn from the recording time: it is on and no start
// is forced. (Asked without IsForceStartTimestamp, which writes a log line.)
bool clockNeedsRecordingTime(bool isPrintTimestamp, const Config& config);

// The font files the flavour looks for, in order of preference.
std::vector<std::string> fontCandidates(HostFlavour flavour);

// Looks the candidates up and logs the outcome. Returns the font option that
// starts each text filter ("fontfile=<path>: " on macOS, empty elsewhere), or
// an error when the macOS flavour finds no font.
Expected<std::string> fontfileOptions(HostFlavour flavour, const std::vector<std::string>& candidates);

// "crop=W:H:X:Y, " when cropping is on, otherwise empty.
std::string cropPrefix(const Config& config);

// The clock-and-signature text, or the signature alone.
std::string overlayText(bool isPrintTimestamp, const std::string& fontfileOpts, std::int64_t beginUnixSeconds,
                        const std::string& frameRate);

}  // namespace virove
