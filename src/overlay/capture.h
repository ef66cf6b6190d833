#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "media/command_runner.h"

namespace virove {

// Takes one overlaid still at the cut-from offset. The error is the line that
// ends the run.
MaybeError screenshot(const MediaTools& tools, const std::string& inputFile, const std::string& outputFile,
                      const std::string& cutFrom, const std::string& cutTo, const Config& config);

// Runs the 11-element capture command and returns the runner's result.
Expected<std::string> ffmpegScreenshotWithTime(const MediaTools& tools, const std::string& inputFile,
                                               const std::string& outputFile, const std::string& drawTextOpts,
                                               const std::string& cutAt);

std::vector<std::string> captureArgs(const std::string& ffmpegBin, const std::string& inputFile,
                                     const std::string& outputFile, const std::string& drawTextOpts,
                                     const std::string& cutAt);

}  // namespace virove
