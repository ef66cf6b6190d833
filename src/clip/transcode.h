#pragma once

#include <string>
#include <vector>

#include "clip/clip_job.h"
#include "process/command_runner.h"
#include "support/host.h"

namespace virove::inline clip {

// Makes the job's clip: probes the input, filter text and duration from the
// job and the probes, bitrate from the requested size, then one ffmpeg run.
// The error is the line that ends the run; an encode that failed has the
// cause kClipEncodeFailed besides those of its standard error
// (progress/encoder_report.h).
inline constexpr ErrorCause kClipEncodeFailed{"the clip's encode failed"};
MaybeError process2(const MediaTools& tools, const ClipJob& job);

// Prints the host line, logs and runs the transcode command; on failure also
// prints "command error: ..." on standard output. `onStderr`, when given, sees
// the encoder's standard error as it arrives (for the progress line, which is
// erased before anything else is written).
Expected<std::string> ffmpegProcessVideo(const MediaTools& tools, const std::string& inputFile,
                                         const std::string& outputFile, const std::string& drawTextOpts,
                                         const std::string& cutFrom, const std::string& cutDuration,
                                         const std::string& targetBitrate, const OutputObserver& onStderr = {},
                                         HostFlavour flavour = kBuildHost);

// Prints the host line, logs and runs an encode's argument list (the program
// first) writing `outputFile`, as ffmpegProcessVideo does.
Expected<std::string> runEncode(const MediaTools& tools, const std::vector<std::string>& ffmpegArgs,
                                const std::string& outputFile, const OutputObserver& onStderr, HostFlavour flavour);

// Fixed-point with six fraction digits (90.5 -> "90.500000").
std::string floatToString(double value);

// Kilobits per second that spread `targetFileSize` megabytes over `duration`
// seconds, as a whole number ("1810", "+Inf", "NaN").
std::string targetBitrateText(double targetFileSize, double duration);

// The 18-element transcode command.
std::vector<std::string> transcodeArgs(const std::string& ffmpegBin, const std::string& inputFile,
                                       const std::string& outputFile, const std::string& drawTextOpts,
                                       const std::string& cutFrom, const std::string& cutDuration,
                                       const std::string& targetBitrate);

// The line written on standard output before every transcode.
std::string hostLine(HostFlavour flavour);

}  // namespace virove::inline clip
