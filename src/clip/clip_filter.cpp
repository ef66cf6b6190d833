/*
 * Works out what ffmpeg needs to cut and label a clip: the length, the seek position and the
 * filter text. detectMetadataAndGenerateTextOpts reads both offsets first, then picks the clock's
 * base, moves it on by the cut-from offset with clockStart, and joins crop and overlay into one
 * filter.
 */
#include "clip/clip_filter.h"

#include <cstdint>
#include <limits>

#include "support/logger.h"
#include "support/terminal.h"
#include "support/text_format.h"

namespace virove::inline clip {
namespace {

// The offset's position, or the line of an offset that is none.
Expected<ClipOffset> readOffset(const CutOffset& offset) {
  // The text was parsed when the CutOffset was made; a bad one is reported only here, where the
  // position is needed.
  const Expected<ClipOffset>& read = offset.value();
  if (!read) {
    return withContext("Parse time error: ", read.error(), "\n");
  }
  return *read;
}

double durationSeconds(const ClipOffset& from, const ClipOffset& to) {
  // Subtracting in integers and converting whole seconds apart from the rest keeps long offsets
  // from losing digits in a double. From 1:30.25 to 1:32 is 1750000000 ns, so 1 + 0.75. In a
  // negative difference both parts are negative, so the sum still holds.
  const std::int64_t nanos = to.nanoseconds() - from.nanoseconds();
  const std::int64_t whole = nanos / 1'000'000'000;
  const std::int64_t rest = nanos % 1'000'000'000;
  return static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
}

}  // namespace

ClockStart clockStart(const TimeValue& base, const ClipOffset& from) {
  ClockStart start;
  if (__builtin_add_overflow(base.unixSeconds(), from.wholeSeconds(), &start.unixSeconds)) {
    // The offset is never negative: only the top end can be passed.
    return {std::numeric_limits<std::int64_t>::max(), 0};
  }
  // No carry is needed, because the base's fraction is left out: base 1570285800 with offset
  // 1:30.25 gives 1570285890 and 250000 microseconds.
  start.microseconds = from.microsecond;
  return start;
}

Expected<DrawTextResult> detectMetadataAndGenerateTextOpts(const ClipJob& job, const ClipProbe& probed) {
  const std::string& cutFrom = job.cutFrom.text();
  const std::string& cutTo = job.cutTo.text();
  const Config& config = job.config;
  const Expected<ClipOffset> from = readOffset(job.cutFrom);
  if (!from) {
    return from.error();
  }
  const Expected<ClipOffset> to = readOffset(job.cutTo);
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
    // A default TimeValue stands for no recording time. Drawing goes on with only a hint, while
    // placeOnClock refuses a cut by date in that case.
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
  // The crop comes first in the chain, so the text is drawn on the cropped picture and is not cut
  // away with its edges.
  result.drawTextOpts = cropPrefix(config) + overlayText(job.printTimestamp, *fontfileOpts, beginTime, rate);
  return result;
}

}  // namespace virove::inline clip
