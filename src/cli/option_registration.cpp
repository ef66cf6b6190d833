/*
 * Ties command-line options to the Options fields that take their values. registerOptions hands
 * the flag set a name, a field's address and a help text for each one. Only force-start-timestamp
 * also brings a reader, startAsDateTime, which turns a written date and time into the Unix seconds
 * its field holds.
 */
#include "cli/option_registration.h"

#include <fmt/format.h>

#include "support/date_time.h"

namespace virove::inline cli {
namespace {

// A forced start also reads as a date and time (2019-10-05T14:30:00, local
// wall time unless a zone is written; the earlier of a repeated hour), of
// which the whole second counts.
std::optional<FlagSet::OtherForm> startAsDateTime(std::string_view text) {
  if (!looksLikeDateTime(text)) {
    // No value means the text is not of this form at all; one that looks like a date but cannot be
    // used gets a message instead.
    return std::nullopt;
  }
  const Expected<WrittenTime> written = parseWrittenTime(text);
  if (!written) {
    return FlagSet::OtherForm{std::nullopt, written.error().message};
  }
  const std::vector<TimeValue> instants = instantsOf(*written);
  // A local time can name no instant: where clocks jump from 02:00 to 03:00, 02:30 never occurs.
  if (instants.empty()) {
    return FlagSet::OtherForm{std::nullopt,
                              fmt::format("{} never showed on a clock in the local zone (TZ)", text)};
  }
  return FlagSet::OtherForm{instants.front().unixSeconds(), {}};
}

}  // namespace

void registerOptions(FlagSet& flags, Options& values) {
  // The calls pass addresses into values, so it must stay in place for as long as the flag set may
  // write through them.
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
  // The refusal in placeOnClock tells users to give this option a date or Unix seconds, so that
  // advice depends on the extra reader.
  flags.addInt64("force-start-timestamp", &values.foreceStartTimestamp, "force assign start timestamp",
                 startAsDateTime);
  flags.addBool("debug", &values.debugMode, "debug mode");
  flags.addString("crop-video", &values.cropVideo,
                  "default disabled, config format by `x,y,w,h`, ex: -crop-video=10,20,50,100");
  flags.addBool("test-font-path", &values.modeTestFontPath, "Test Font Path and print OS info");
}

}  // namespace virove::inline cli
