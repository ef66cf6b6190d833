#pragma once

#include <string>

#include "contract/clip_command.h"
#include "support/expected.h"

namespace virove::inline encoder {

// The clip and still lists themselves (TranscodeList, CaptureList,
// classifyArgs) are contract/clip_command's.

// The bitrate of a transcode list in kilobits per second (ffmpeg's K is 1000):
// "<number>K", positive, finite and at most 1e9.
Expected<double> bitrateKbps(const std::string& text);

// The clip length in seconds: positive, finite and at most ten days.
Expected<double> lengthSeconds(const std::string& text);

// The most bytes a clip of `kbps` over `seconds` may take: kbps × 1000 × seconds ÷ 8.
double nominalBytes(double kbps, double seconds);

}  // namespace virove::inline encoder
