/*
 * Turns cuts written as dates and times into offsets from the start of the video, so that later
 * steps meet only offsets. placeOnClock picks the instant at which the video's clock starts and
 * asks ffprobe for the length; placeClockCuts then finds each cut's instant, checks it against the
 * recording and writes the distance as offset text. Jobs whose cuts are already offsets come back
 * unchanged, without the ffprobe call.
 */
#include "clip/clock_cut.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "clip/request_faults.h"
#include "probe/probe.h"
#include "support/date_time.h"
#include "support/logger.h"

namespace virove::inline clip {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

Error refusal(std::string message) { return Error{std::move(message)}.because(kBadClockCut); }

// Microseconds from `from` to `to`, or nothing when they do not fit.
std::optional<std::int64_t> microsBetween(const TimeValue& from, const TimeValue& to) {
  std::int64_t seconds = 0;
  std::int64_t micros = 0;
  // The fraction's difference may be negative: from 10.75 s to 12.25 s is 2000000 - 500000 =
  // 1500000. Division drops anything below a microsecond, so an instant less than that past the
  // end still counts as inside.
  if (__builtin_sub_overflow(to.unixSeconds(), from.unixSeconds(), &seconds) ||
      __builtin_mul_overflow(seconds, kMicrosPerSecond, &micros) ||
      __builtin_add_overflow(micros, (to.nanoseconds() - from.nanoseconds()) / 1000, &micros)) {
    return std::nullopt;
  }
  return micros;
}

}  // namespace

Expected<bool> cutsByClock(const ClipJob& job) {
  // Only the look of the texts is tested here; whether a date can be read shows later, in
  // cutInstant.
  const bool from = looksLikeDateTime(job.cutFrom.text());
  const bool to = looksLikeDateTime(job.cutTo.text());
  if (from != to) {
    return refusal(mixedCutsFault(job.cutFrom.text(), job.cutTo.text()));
  }
  return from;
}

std::string offsetText(std::int64_t micros) {
  const std::int64_t seconds = micros / kMicrosPerSecond;
  const std::int64_t fraction = micros % kMicrosPerSecond;
  // The parser refuses minutes above 59, so an hour or more needs the hours field: 90250000 gives
  // 1:30.250000 and 3723500000 gives 1:02:03.500000. The count must not be negative, which the
  // caller checks first.
  if (seconds < 3600) {
    return fmt::format("{}:{:02}.{:06}", seconds / 60, seconds % 60, fraction);
  }
  return fmt::format("{}:{:02}:{:02}.{:06}", seconds / 3600, seconds / 60 % 60, seconds % 60, fraction);
}

Expected<TimeValue> cutInstant(const std::string& text, const TimeValue& first, const TimeValue& last) {
  const Expected<WrittenTime> written = parseWrittenTime(text);
  if (!written) {
    return Error(written.error()).because(kBadClockCut);
  }
  const std::vector<TimeValue> instants = instantsOf(*written);
  if (instants.empty()) {
    return refusal(fmt::format("{} never showed on a clock in the local zone (TZ): the clocks skipped it", text));
  }
  // In an hour that the clocks repeat, one text names two instants. If the recording began at the
  // second 01:10, the first 01:30 lies before its start and the second is taken. A distance that
  // does not fit counts as outside.
  for (const TimeValue& instant : instants) {
    if (microsBetween(first, instant).value_or(-1) >= 0 && microsBetween(instant, last).value_or(-1) >= 0) {
      return instant;
    }
  }
  // With no instant inside, the first is returned, and the range check in placeClockCuts decides
  // on it.
  return instants.front();
}

Expected<ClipJob> placeClockCuts(const ClipJob& job, const TimeValue& base, std::optional<double> lengthSeconds,
                                 bool still) {
  const Expected<bool> byClock = cutsByClock(job);
  if (!byClock) {
    return byClock.error();
  }
  if (!*byClock) {
    return job;
  }
  // The clock shows the base's whole second at the video's start.
  const TimeValue first = TimeValue::fromUnix(base.unixSeconds(), 0, Zone::local());
  std::optional<std::int64_t> lengthMicros;
  // A length that is missing, not finite, negative or huge is treated as unknown. The upper bound
  // keeps the microsecond count below 1e18, which fits in 64 bits.
  if (lengthSeconds && std::isfinite(*lengthSeconds) && *lengthSeconds >= 0 && *lengthSeconds < 1e12) {
    lengthMicros = static_cast<std::int64_t>(std::llround(*lengthSeconds * 1e6));
  }
  TimeValue last = first;
  if (lengthMicros) {
    last = first.plusSeconds(*lengthMicros / kMicrosPerSecond);
    // The first instant has no fraction, so the rest can be set without a carry: 90.25 s adds 90
    // seconds and 250000000 ns.
    last = TimeValue::fromUnix(last.unixSeconds(), static_cast<std::int32_t>(*lengthMicros % kMicrosPerSecond * 1000),
                               Zone::local());
  }
  const auto place = [&](const CutOffset& cut, const char* name) -> Expected<CutOffset> {
    const Expected<TimeValue> instant = cutInstant(cut.text(), first, last);
    if (!instant) {
      return instant.error();
    }
    const std::optional<std::int64_t> micros = microsBetween(first, *instant);
    // A distance that does not fit counts as before the start, so the count is known to exist once
    // this check is passed. A cut exactly at the end is accepted, and an unknown length leaves the
    // end unchecked.
    const bool beforeStart = !micros || *micros < 0;
    const bool pastEnd = lengthMicros && (!micros || *micros > *lengthMicros);
    if (beforeStart || pastEnd) {
      return refusal(fmt::format("{} {} is outside the recording, whose clock runs from {} to {}", name, cut.text(),
                                 first.text(), lengthMicros ? last.text() : std::string("its end")));
    }
    const std::string text = offsetText(*micros);
    logInfo("{} {} is offset {} on the clock from {}", name, cut.text(), text, first.text());
    return CutOffset(text);
  };
  const Expected<CutOffset> from = place(job.cutFrom, "cut-from");
  if (!from) {
    return from.error();
  }
  ClipJob placed = job;
  // A still has one position, so cut-to is not placed but takes the cut-from offset.
  if (still) {
    placed.cutFrom = *from;
    placed.cutTo = *from;
    return placed;
  }
  const Expected<CutOffset> to = place(job.cutTo, "cut-to");
  if (!to) {
    return to.error();
  }
  // The placed offsets are compared, not the texts, which may be written in different zones. Equal
  // cuts are refused too.
  if (to->value()->nanoseconds() <= from->value()->nanoseconds()) {
    return refusal(clockRangeNotAfterFault(job.cutFrom.text(), job.cutTo.text()));
  }
  placed.cutFrom = *from;
  placed.cutTo = *to;
  return placed;
}

Expected<ClipJob> placeOnClock(const MediaTools& tools, const ClipJob& job, const ClipProbe& probed, bool still) {
  const Expected<bool> byClock = cutsByClock(job);
  if (!byClock) {
    return byClock.error();
  }
  if (!*byClock) {
    return job;
  }
  // The forced start must win over the recorded time here just as it does in
  // detectMetadataAndGenerateTextOpts, or the cut would be placed on a different clock from the
  // one drawn.
  TimeValue base = probed.recorded;
  // (The clip's own clock step asks the config again, and logs it.)
  if (job.config.forcesStart()) {
    base = job.config.GetForeceStartTimestamp();
  } else if (base.sameInstant(TimeValue())) {
    return refusal(fmt::format(
        "{} carries no recording time, so {} cannot be placed on its clock; give the time its recording "
        "started with -force-start-timestamp (2019-10-05T14:30:00 or Unix seconds)",
        job.inputFile, job.cutFrom.text()));
  }
  // An error here is a failed query and ends the run; a query that succeeds without a length only
  // leaves the end unknown.
  const Expected<std::optional<double>> length = FfprobeFormatDuration(tools, job.inputFile);
  if (!length) {
    return withContext("ff command failed: ", length.error());
  }
  return placeClockCuts(job, base, *length, still);
}

}  // namespace virove::inline clip
