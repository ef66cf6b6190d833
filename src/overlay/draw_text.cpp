#include "overlay/draw_text.h"

#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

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

double durationSeconds(const ClipOffset& from, const ClipOffset& to) {
  const std::int64_t nanos = to.nanoseconds() - from.nanoseconds();
  const std::int64_t whole = nanos / 1'000'000'000;
  const std::int64_t rest = nanos % 1'000'000'000;
  return static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
}

}  // namespace

bool clockNeedsRecordingTime(bool isPrintTimestamp, const Config& config) {
  return isPrintTimestamp && config.ForeceStartTimestamp.sameInstant(TimeValue::fromUnix(0, 0, Zone::utc()));
}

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

ClockStart clockStart(const TimeValue& base, const ClipOffset& from) {
  ClockStart start;
  if (__builtin_add_overflow(base.unixSeconds(), from.wholeSeconds(), &start.unixSeconds)) {
    // The offset is never negative: only the top end can be passed.
    return {std::numeric_limits<std::int64_t>::max(), 0};
  }
  start.microseconds = from.microsecond;
  return start;
}

std::string clockStartText(const ClockStart& start) {
  if (start.microseconds == 0) {
    return std::to_string(start.unixSeconds);
  }
  if (start.unixSeconds >= 0) {
    return fmt::format("{}.{:06}", start.unixSeconds, start.microseconds);
  }
  // -5 s + 0.3 s is -4.7 s: one second less in magnitude, the fraction's
  // complement after the point. -(unixSeconds + 1) cannot overflow.
  return fmt::format("-{}.{:06}", -(start.unixSeconds + 1), 1'000'000 - start.microseconds);
}

std::string overlayText(bool isPrintTimestamp, const std::string& fontfileOpts, const ClockStart& begin,
                        const std::string& frameRate) {
  const std::string signature = "drawtext=" + fontfileOpts + "text='by ZOBRIK': r=" + frameRate +
                                ": x=(w-tw)-2: y=3: fontcolor=gray@0.4: fontsize=40";
  if (!isPrintTimestamp) {
    return signature;
  }
  return "drawtext=" + fontfileOpts +
         "expansion=normal: text='%{pts\\:localtime\\:" + clockStartText(begin) +
         "}': r=" + frameRate + ": x=(w-1.1*tw): y=h-(1.5*lh): fontcolor=orange: fontsize=(h/30), " +
         signature;
}

Expected<DrawTextResult> detectMetadataAndGenerateTextOpts(const ClipJob& job, const ClipProbe& probed) {
  const std::string& cutFrom = job.cutFrom;
  const std::string& cutTo = job.cutTo;
  const Config& config = job.config;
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
    base = probed.recorded;
    logInfo("detect timestamp mode: {}", base.text());
    if (job.printTimestamp && base.sameInstant(TimeValue())) {
      writeTerminalNote(
          "hint: this video carries no recording time, so the clock starts at year 1; set its start with "
          "-force-start-timestamp=<unix seconds>");
    }
  }
  const ClockStart beginTime = clockStart(base, *from);

  const Expected<std::string> fontfileOpts = fontfileOptions(job.flavour, fontCandidates(job.flavour));
  if (!fontfileOpts) {
    return fontfileOpts.error();
  }
  const std::string rate = probed.frameRate.empty() ? "1" : probed.frameRate;
  result.drawTextOpts =
      cropPrefix(config) + overlayText(job.printTimestamp, *fontfileOpts, beginTime, rate);
  return result;
}

}  // namespace virove
