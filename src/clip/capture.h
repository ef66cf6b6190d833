#pragma once

#include <string>
#include <vector>

#include "clip/clip_job.h"
#include "process/command_runner.h"

namespace virove::inline clip {

// Takes the job's overlaid still at its cut-from offset, after probing the
// input. The error is the line that ends the run; a capture that failed has
// the cause kStillCaptureFailed besides those of its standard error
// (progress/encoder_report.h).
inline constexpr ErrorCause kStillCaptureFailed{"the still's capture failed"};
MaybeError screenshot(const MediaTools& tools, const ClipJob& job);

// Runs the 11-element capture command and returns the runner's result.
Expected<std::string> ffmpegScreenshotWithTime(const MediaTools& tools, const std::string& inputFile,
                                               const std::string& outputFile, const std::string& drawTextOpts,
                                               const std::string& cutAt);

std::vector<std::string> captureArgs(const std::string& ffmpegBin, const std::string& inputFile,
                                     const std::string& outputFile, const std::string& drawTextOpts,
                                     const std::string& cutAt);

}  // namespace virove::inline clip
