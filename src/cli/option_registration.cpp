#include "cli/option_registration.h"

namespace virove::inline cli {

void registerOptions(FlagSet& flags, Options& values) {
  flags.addString("input", &values.inputPath, "Input CSV or video file path");
  flags.addString("target", &values.targetPath, "Target folder path");
  flags.addString("postfix", &values.processedPostfix, "postfix filename for processed video");
  flags.addBool("batch", &values.batchMode, "if true, read csv file");
  flags.addString("cut-from", &values.cutTimeBegin, "Cut video from time, ex: 0:0.123456");
  flags.addString("cut-to", &values.cutTimeEnd, "Cut video end time, ex: 3:5.678912");
  flags.addString("size", &values.targetVideoSize, "desired compressed size");
  flags.addBool("screenshot", &values.screenshotMode, "if true, cut 1 frame only for screenshot");
  flags.addBool("print-time", &values.printTimestamp,
                "if false, virove will not print timestamp, default true");
  flags.addString("bin-ffmpeg", &values.ffmpegBin, "bin-ffmpeg");
  flags.addString("bin-ffprobe", &values.ffprobeBin, "bin-ffprobe");
  flags.addInt64("video-metadata-timezone", &values.videoMetadataTimezone,
                 "time zone of video metadata, default should be 0 (UTC)");
  flags.addBool("detect-time", &values.detectTimeMode, "detect video time, use with inputPath");
  flags.addInt64("force-start-timestamp", &values.foreceStartTimestamp, "force assign start timestamp");
  flags.addBool("debug", &values.debugMode, "debug mode");
  flags.addString("crop-video", &values.cropVideo,
                  "default disabled, config format by `x,y,w,h`, ex: -crop-video=10,20,50,100");
  flags.addBool("test-font-path", &values.modeTestFontPath, "Test Font Path and print OS info");
}

}  // namespace virove::inline cli
