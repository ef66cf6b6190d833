#pragma once

#include <cstdint>
#include <string>

namespace virove {

// The values of the command-line options. The parser sets them once at start;
// after that they are only read.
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
  std::string ffmpegBin = "/usr/local/bin/ffmpeg";
  std::string ffprobeBin = "/usr/local/bin/ffprobe";
  std::int64_t videoMetadataTimezone = 10;
  bool detectTimeMode = false;
  std::int64_t foreceStartTimestamp = 0;
  bool debugMode = false;
  std::string cropVideo;
  bool modeTestFontPath = false;
};

// The process-wide option values.
Options& options();

}  // namespace virove
