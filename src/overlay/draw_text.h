#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "media/command_runner.h"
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

// Probes the input (frame rate, recording time), reads the clip offsets and
// returns the -vf filter text (crop, clock, signature) and the clip duration in
// seconds. The error is the text that the clip modes log as the line that ends
// the run ("ff command failed: ...", "Parse time error: ...").
Expected<DrawTextResult> detectMetadataAndGenerateTextOpts(const MediaTools& tools, const std::string& inputFile,
                                                           const std::string& cutFrom, const std::string& cutTo,
                                                           bool isPrintTimestamp, const Config& config);

// The pieces below are the builder's pure steps, kept apart so that both host
// flavours can be checked on any machine.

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
