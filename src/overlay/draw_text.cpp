/*
 * Builds the pieces of an ffmpeg video filter: an optional crop, and one or two drawtext filters.
 * The font option from fontfileOptions is passed into overlayText, which puts it at the head of
 * each drawtext and formats the clock's start through clockStartText. The pieces are joined as
 * plain text, so each carries the separator that the next one needs.
 */
#include "overlay/draw_text.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "overlay/font.h"
#include "support/logger.h"

namespace virove::inline overlay {

bool clockNeedsRecordingTime(bool isPrintTimestamp, const Config& config) {
  return isPrintTimestamp && !config.forcesStart();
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
  // Unlike on macOS, a missing font is only logged here, and the option stays empty whether or not
  // a font was found.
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
  // The trailing ", " lets another filter follow directly. The four values are inserted as
  // configured, without a check.
  return "crop=" + crop.W + ":" + crop.H + ":" + crop.X + ":" + crop.Y + ", ";
}

std::string clockStartText(const ClockStart& start) {
  // Handling zero first keeps the complement below between 1 and 999999, so it always fits the six
  // digits.
  if (start.microseconds == 0) {
    return std::to_string(start.unixSeconds);
  }
  // For negative starts the minus sign is part of the format, because the whole part can be 0: -1
  // s + 0.3 s gives "-0.700000".
  if (start.unixSeconds >= 0) {
    return fmt::format("{}.{:06}", start.unixSeconds, start.microseconds);
  }
  // -5 s + 0.3 s is -4.7 s: one second less in magnitude, the fraction's
  // complement after the point. -(unixSeconds + 1) cannot overflow.
  return fmt::format("-{}.{:06}", -(start.unixSeconds + 1), 1'000'000 - start.microseconds);
}

std::string overlayText(bool isPrintTimestamp, const std::string& fontfileOpts, const ClockStart& begin,
                        const std::string& frameRate) {
  // fontfileOpts must be empty or end with its own ": ", since the text option follows it
  // directly.
  const std::string signature = "drawtext=" + fontfileOpts + "text='by ZOBRIK': r=" + frameRate +
                                ": x=(w-tw)-2: y=3: fontcolor=gray@0.4: fontsize=40";
  if (!isPrintTimestamp) {
    return signature;
  }
  // The C++ "\\:" leaves "\:" in the filter, which keeps ffmpeg from taking the colons inside
  // %{pts...} as option separators. The clock comes first and the ", " after its font size chains
  // the signature behind it.
  return "drawtext=" + fontfileOpts + "expansion=normal: text='%{pts\\:localtime\\:" + clockStartText(begin) +
         "}': r=" + frameRate + ": x=(w-1.1*tw): y=h-(1.5*lh): fontcolor=orange: fontsize=(h/30), " +
         signature;
}

}  // namespace virove::inline overlay
