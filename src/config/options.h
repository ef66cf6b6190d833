#pragma once

#include <cstdint>
#include <string>

#include "config/tool_defaults.h"

namespace virove::inline config {

// The values of the command-line options. The entry has the parser set them
// once at start and builds the run's configuration and clip job from them;
// nothing else reads them.
struct Options {
  std::string inputPath;
  std::string targetPath;
  std::string processedPostfix = "v_";
  bool batchMode = false;
  std::string cutTimeBegin;
  std::string cutTimeEnd;
  std::string targetVideoSize;
  bool screenshotMode = false;
  bool printTimestamp = true;
  std::string ffmpegBin = kDefaultFfmpegBin;
  std::string ffprobeBin = kDefaultFfprobeBin;
  std::int64_t videoMetadataTimezone = 10;
  bool detectTimeMode = false;
  std::int64_t foreceStartTimestamp = 0;
  bool debugMode = false;
  std::string cropVideo;
  bool modeTestFontPath = false;
};

}  // namespace virove::inline config
