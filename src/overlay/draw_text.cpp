#include "overlay/draw_text.h"

#include <utility>
#include <vector>

#include "config/options.h"
#include "media/creation_time.h"
#include "media/probe.h"
#include "overlay/clip_offset.h"
#include "overlay/font.h"
#include "support/logger.h"
#include "support/terminal.h"
#include "support/text_format.h"

namespace virove {
namespace {

Expected<ClipOffset> parseOffset(const std::string& text) {
  Expected<ClipOffset> parsed = parseClipOffset(text);
  if (!parsed) {
    return Error{"Parse time error: " + parsed.error().message + "\n"};
  }
  return parsed;
}

// Whether the clock is drawn from the recording time: it is on and no start
// is forced. (Asked without IsForceStartTimestamp, which writes a log line.)
bool clockNeedsRecordingTime(bool isPrintTimestamp, const Config& config) {
  return isPrintTimestamp && config.ForeceStartTimestamp.sameInstant(TimeValue::fromUnix(0, 0, Zone::utc()));
}

double durationSeconds(const ClipOffset& from, const ClipOffset& to) {
  const std::int64_t nanos = to.nanoseconds() - from.nanoseconds();
  const std::int64_t whole = nanos / 1'000'000'000;
  const std::int64_t rest = nanos % 1'000'000'000;
  return static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
}

}  // namespace

std::vector<std::string> fontCandidates(HostFlavour flavour) {
  if (flavour == HostFlavour::Darwin) {
    return {"/Library/Fonts/Arial.ttf", "/Library/Fonts/Arial Unicode.ttf"};
  }
  return {"C:\\Windows\\Fonts\\arial.ttf"};
}

Expected<std::string> fontfileOptions(HostFlavour flavour, const std::vector<std::string>& candidates) {
  const Expected<std::string> font = getExistedFont(candidates);
  if (flavour == HostFlavour::Darwin) {
    if (!font) {
      return Error{"cannot get font file in macOS"};
    }
    logInfo("Running on MAC, set font file to /Library/Fonts/Arial.ttf");
    return "fontfile=" + *font + ": ";
  }
  if (!font) {
    logError("cannot get font file in OS, skip detect to continue, god bless");
  }
  logInfo("Running on other OS, not set font file={}", font ? *font : std::string());
  return std::string();
}

std::string cropPrefix(const Config& config) {
  if (!config.IsCropVideoEnable) {
    return "";
  }
  const ConfigCropVideo& crop = config.CropVideo;
  return "crop=" + crop.W + ":" + crop.H + ":" + crop.X + ":" + crop.Y + ", ";
}

std::string overlayText(bool isPrintTimestamp, const std::string& fontfileOpts, std::int64_t beginUnixSeconds,
                        const std::string& frameRate) {
  const std::string signature = "drawtext=" + fontfileOpts + "text='by ZOBRIK': r=" + frameRate +
                                ": x=(w-tw)-2: y=3: fontcolor=gray@0.4: fontsize=40";
  if (!isPrintTimestamp) {
    return signature;
  }
  return "drawtext=" + fontfileOpts +
         "expansion=normal: text='%{pts\\:localtime\\:" + std::to_string(beginUnixSeconds) +
         "}': r=" + frameRate + ": x=(w-1.1*tw): y=h-(1.5*lh): fontcolor=orange: fontsize=(h/30), " +
         signature;
}

Expected<DrawTextResult> detectMetadataAndGenerateTextOpts(const MediaTools& tools, const std::string& inputFile,
                                                           const std::string& cutFrom, const std::string& cutTo,
                                                           bool isPrintTimestamp, const Config& config) {
  const Expected<std::string> frameRate = FfprobeGetFramerate(tools, inputFile);
  if (!frameRate) {
    return withContext("ff command failed: ", frameRate.error());
  }
  Expected<TimeValue> recorded = getCreationTime(tools, inputFile, options().videoMetadataTimezone);
  if (!recorded && isUnreadableCreationTime(recorded.error()) && !clockNeedsRecordingTime(isPrintTimestamp, config)) {
    // A camera's own time format: the clip can do without it.
    logInfo("recording time not used: {}", recorded.error().message);
    recorded = TimeValue();
  } else if (!recorded) {
    return withContext("ff command failed: ", recorded.error());
  } else {
    logDebug("Datatime result: {}\n", recorded->text());
  }

  const Expected<ClipOffset> from = parseOffset(cutFrom);
  if (!from) {
    return from.error();
  }
  const Expected<ClipOffset> to = parseOffset(cutTo);
  if (!to) {
    return to.error();
  }

  DrawTextResult result;
  result.requestDuration = durationSeconds(*from, *to);
  result.seekPosition = seekText(cutFrom, *from);
  logInfo("Request duration: {} ({} -> {})", formatG(result.requestDuration), cutFrom, cutTo);

  TimeValue base;
  if (config.IsForceStartTimestamp()) {
    base = config.GetForeceStartTimestamp();
    logInfo("forced timestamp mode: {}", base.text());
  } else {
    base = *recorded;
    logInfo("detect timestamp mode: {}", base.text());
    if (isPrintTimestamp && base.sameInstant(TimeValue())) {
      writeTerminalNote(
          "hint: this video carries no recording time, so the clock starts at year 1; set its start with "
          "-force-start-timestamp=<unix seconds>");
    }
  }
  const TimeValue beginTime = base.plusSeconds(from->wholeSeconds());

  const Expected<std::string> fontfileOpts = fontfileOptions(kBuildHost, fontCandidates(kBuildHost));
  if (!fontfileOpts) {
    return fontfileOpts.error();
  }
  const std::string rate = frameRate->empty() ? "1" : *frameRate;
  result.drawTextOpts =
      cropPrefix(config) + overlayText(isPrintTimestamp, *fontfileOpts, beginTime.unixSeconds(), rate);
  return result;
}

}  // namespace virove
