/*
 * Works out which recordings, and which stretch of each, make up a range of clock time. planCut
 * compares everything in whole microseconds since 1970 and turns results back into local times for
 * the plan and its messages. It gets spans from one Planner per call, which probes a recording
 * when first asked, keeps the span and checks it against its nearest probed neighbours. The steps
 * run in order: the two ends of the list, a binary search for the start, then a walk forward that
 * collects pieces and gaps. The first failed probe or check ends the plan with its error.
 * planNotes puts a finished plan into words for the log.
 */
#include "recordings/cut_plan.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

namespace virove::inline recordings {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

// An instant in whole microseconds since 1970, rounded down; instants beyond
// the 64-bit range of microseconds (about 292,000 years either way) stand at
// its ends, where no recording is.
std::int64_t unixMicros(const TimeValue& time) {
  // The 1 taken off leaves room for the microseconds added after the multiplication, so a time at
  // the limit itself still fits in 64 bits.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / kMicrosPerSecond - 1;
  if (time.unixSeconds() > kLimit) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (time.unixSeconds() < -kLimit) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return time.unixSeconds() * kMicrosPerSecond + time.nanoseconds() / 1000;
}

TimeValue localTime(std::int64_t micros) {
  std::int64_t seconds = micros / kMicrosPerSecond;
  std::int64_t rest = micros % kMicrosPerSecond;
  // C++ division rounds toward zero, so an instant before 1970 leaves a negative rest. One second
  // is borrowed to fix that: -1 becomes second -1 and 999,999 microseconds.
  if (rest < 0) {
    --seconds;
    rest += kMicrosPerSecond;
  }
  return TimeValue::fromUnix(seconds, static_cast<std::int32_t>(rest * 1000), Zone::local());
}

std::string timeText(std::int64_t micros) { return localTime(micros).text(); }

// A probed recording's clock span in microseconds since 1970. A recording's
// start holds a year of at most 9999 (RFC 3339, or 2099 from a name) and its
// length at most 10^11 seconds, so neither bound nor their sum comes near the
// 64-bit range.
struct ClockSpan {
  std::int64_t start;
  std::int64_t end;
};

ClockSpan clockSpan(const RecordingSpan& span) {
  // Counted from clockStart, as the offsets in PlannedPiece are, so an instant minus this start is
  // such an offset.
  const std::int64_t start = span.clockStart() * kMicrosPerSecond;
  return {start, start + span.lengthMicros};
}

// Gives spans by index into the name-ordered list. After each successful call of span, every two
// neighbouring entries of probed_ have passed checkPair. A failed check leaves its entry stored,
// and a later call would return it unchecked, so a caller has to stop at the first error, as
// planCut does. The list and tools are held by reference and must outlive the planner.
class Planner {
 public:
  Planner(const MediaTools& tools, const std::vector<Recording>& recordings)
      : tools_(tools), recordings_(recordings) {}

  // Equals the probes run, because each success adds one entry and a failure ends the plan.
  std::size_t probes() const { return probed_.size(); }

  // The span of recording `index`, probed once, checked against the nearest
  // recordings probed before and after it in name order.
  Expected<const RecordingSpan*> span(std::size_t index) {
    if (const auto known = probed_.find(index); known != probed_.end()) {
      return &known->second;
    }
    Expected<RecordingSpan> probed = probeSpan(tools_, recordings_[index]);
    if (!probed) {
      return std::move(probed).error();
    }
    const auto at = probed_.emplace(index, std::move(*probed)).first;
    // With 0 and 9 probed, probing 5 checks 0 against 5 here and 5 against 9 below. Entries
    // further away were checked when they were added.
    if (at != probed_.begin()) {
      if (MaybeError disorder = checkPair(*std::prev(at), *at)) {
        return std::move(*disorder);
      }
    }
    if (const auto after = std::next(at); after != probed_.end()) {
      if (MaybeError disorder = checkPair(*at, *after)) {
        return std::move(*disorder);
      }
    }
    return &at->second;
  }

  Expected<ClockSpan> clock(std::size_t index) {
    Expected<const RecordingSpan*> found = span(index);
    if (!found) {
      return std::move(found).error();
    }
    return clockSpan(**found);
  }

  const std::string& path(std::size_t index) const { return recordings_[index].path; }

 private:
  using Entry = std::pair<const std::size_t, RecordingSpan>;

  // `earlier` comes before `later` by name.
  MaybeError checkPair(const Entry& earlier, const Entry& later) const {
    const ClockSpan a = clockSpan(earlier.second);
    const ClockSpan b = clockSpan(later.second);
    const std::string& nameA = path(earlier.first);
    const std::string& nameB = path(later.first);
    // Equal starts pass here and are left to the overlap check.
    if (b.start < a.start) {
      return Error{fmt::format("recording names are not in time order: {} (starts {}) comes before {} (starts {}) "
                               "by name; put the names in time order, or cut the recordings one by one",
                               nameA, timeText(a.start), nameB, timeText(b.start))}
          .because(kRecordingsOutOfOrder, nameB);
    }
    // An overlap of exactly the tolerance is refused. With one recording ending at 10.4 s, a next
    // start at 10 s overlaps by 0.4 s and passes; a start at 9 s overlaps by 1.4 s and does not.
    if (b.start + kOverlapToleranceMicros <= a.end) {
      // Only direct neighbours in the list get the hint about two cameras; with others between
      // them, names out of order may be the cause as well.
      const bool adjacent = later.first == earlier.first + 1;
      return Error{fmt::format("recordings overlap in time{}: {} runs from {} to {}, {} starts {}{}",
                               adjacent ? "" : " or their names are not in time order", nameA, timeText(a.start),
                               timeText(a.end), nameB, timeText(b.start),
                               adjacent ? "; are two cameras' recordings in one folder?" : "")}
          .because(kOverlappingRecordings, nameB);
    }
    return std::nullopt;
  }

  const MediaTools& tools_;
  const std::vector<Recording>& recordings_;
  // Keyed by index, which is name order, so std::prev and std::next find the nearest probed
  // neighbours. Map entries do not move on insertion, so the pointers span returned stay valid
  // while more recordings are probed.
  std::map<std::size_t, RecordingSpan> probed_;
};

}  // namespace

Expected<CutPlan> planCut(const MediaTools& tools, const std::vector<Recording>& recordings, const TimeValue& from,
                          const TimeValue& to) {
  const std::int64_t fromMicros = unixMicros(from);
  const std::int64_t toMicros = unixMicros(to);
  // Compared after rounding down, so two instants within the same microsecond are an empty range
  // too.
  if (toMicros <= fromMicros) {
    return Error{fmt::format("the cut ends at or before it starts: from {} to {}", from.in(Zone::local()).text(),
                             to.in(Zone::local()).text())}
        .because(kEmptyCutRange);
  }
  // Has to come before the probes: with an empty list, count - 1 would wrap around.
  if (recordings.empty()) {
    return Error{"no recordings to cut from"}.because(kNoRecordings);
  }
  Planner planner(tools, recordings);
  const std::size_t count = recordings.size();
  const std::string rangeText =
      fmt::format("the cut from {} to {}", from.in(Zone::local()).text(), to.in(Zone::local()).text());

  // The folder's first and last recordings bound what it covers, and show a
  // folder whose names run out of time order as a whole (a clock reset, two
  // cameras one after the other).
  Expected<ClockSpan> first = planner.clock(0);
  if (!first) {
    return std::move(first).error();
  }
  Expected<ClockSpan> last = planner.clock(count - 1);
  if (!last) {
    return std::move(last).error();
  }
  const auto outside = [&] {
    return Error{fmt::format("{} is not within the recordings: they run from {} ({}) to {} ({})", rangeText,
                             timeText(first->start), planner.path(0), timeText(last->end), planner.path(count - 1))}
        .because(kCutOutsideRecordings);
  };
  // Past this check recording 0 starts at or before `from`, which the search below relies on.
  if (fromMicros < first->start || toMicros > last->end) {
    return outside();
  }

  // The last recording, by name, that starts at or before `from`.
  std::size_t low = 1;
  std::size_t high = count;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    Expected<ClockSpan> clock = planner.clock(middle);
    if (!clock) {
      return std::move(clock).error();
    }
    if (clock->start <= fromMicros) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  CutPlan plan;
  std::size_t index = low - 1;
  std::int64_t cutFrom = fromMicros;
  // Recording 0 or a middle of the search, so its span is already stored.
  Expected<ClockSpan> current = planner.clock(index);
  if (!current) {
    return std::move(current).error();
  }
  // The one before may cover `from` too (another camera's recording).
  if (index > 0) {
    // The span itself is not used: asking for it runs checkPair against `index`, which refuses too
    // large an overlap.
    if (Expected<ClockSpan> before = planner.clock(index - 1); !before) {
      return std::move(before).error();
    }
  }
  if (current->end <= fromMicros) {
    if (index + 1 == count) {
      return outside();
    }
    Expected<ClockSpan> next = planner.clock(index + 1);
    if (!next) {
      return std::move(next).error();
    }
    // `to` is exclusive. If one recording ends at 10:00 and the next starts at 10:05, a cut from
    // 10:02 to 10:05 is refused, while one to 10:10 starts at 10:05.
    if (next->start >= toMicros) {
      return Error{fmt::format("{} falls in a gap between recordings: {} ends {}, {} starts {}", rangeText,
                               planner.path(index), timeText(current->end), planner.path(index + 1),
                               timeText(next->start))}
          .because(kCutInGap);
    }
    ++index;
    cutFrom = next->start;
    plan.fromMoved = true;
  }

  // Forward while recordings start before `to`.
  std::int64_t covered = cutFrom;  // clock time up to here is in the plan, or before it
  // Empty in the first round, so a start moved out of a gap is not listed as a gap as well.
  std::optional<std::size_t> previous;
  std::int64_t cutTo = toMicros;
  while (true) {
    Expected<const RecordingSpan*> span = planner.span(index);
    if (!span) {
      return std::move(span).error();
    }
    const ClockSpan clock = clockSpan(**span);
    if (previous && clock.start > covered) {
      plan.gaps.push_back({planner.path(*previous), planner.path(index), localTime(covered), localTime(clock.start)});
    }
    // Where two recordings overlap within the tolerance, the later one begins where the earlier
    // ended, so no clock time is cut twice: after an end at 10.4 s, a recording that starts at 10
    // s is used from offset 400,000.
    const std::int64_t pieceFrom = std::max(covered, clock.start);
    const std::int64_t pieceTo = std::min(toMicros, clock.end);
    // False for a recording that lies wholly in time already covered; it gives no piece.
    if (pieceTo > pieceFrom) {
      plan.pieces.push_back({recordings[index], **span, pieceFrom - clock.start, pieceTo - clock.start});
    }
    covered = std::max(covered, clock.end);
    previous = index;
    if (covered >= toMicros) {
      break;
    }
    if (index + 1 == count) {
      return outside();
    }
    Expected<ClockSpan> next = planner.clock(index + 1);
    if (!next) {
      return std::move(next).error();
    }
    // If the last recording used ends at 10:00, the next starts at 10:05 and `to` is 10:03, the
    // cut ends at 10:00.
    if (next->start >= toMicros) {
      cutTo = covered;
      plan.toMoved = true;
      break;
    }
    ++index;
  }
  // planNotes takes the first and last piece of a plan whose bounds moved, so a plan without
  // pieces must not be returned.
  if (plan.pieces.empty()) {
    return Error{fmt::format("{} holds no frame of any recording", rangeText)}.because(kCutInGap);
  }
  plan.from = localTime(cutFrom);
  plan.to = localTime(cutTo);
  plan.probes = planner.probes();
  return plan;
}

std::string nameTimeNote(const Recording& recording, const RecordingSpan& span) {
  // span.start is the time from the name only when the span's source is TimeSource::Name, which
  // planNotes checks before calling.
  return fmt::format("recording {} has no creation time in its metadata: time from its name, {}", recording.path,
                     span.start.text());
}

std::vector<std::string> planNotes(const CutPlan& plan) {
  std::vector<std::string> notes;
  for (const PlannedPiece& piece : plan.pieces) {
    if (piece.span.source == TimeSource::Name) {
      notes.push_back(nameTimeNote(piece.recording, piece.span));
    }
  }
  if (plan.fromMoved) {
    notes.push_back(fmt::format("the cut starts in a gap between recordings: it starts at {}, where {} starts",
                                plan.from.text(), plan.pieces.front().recording.path));
  }
  if (plan.toMoved) {
    notes.push_back(fmt::format("the cut ends in a gap between recordings: it ends at {}, where {} ends",
                                plan.to.text(), plan.pieces.back().recording.path));
  }
  for (const PlannedGap& gap : plan.gaps) {
    // Positive, since planCut records a gap only where a start lies after the covered time. The
    // fraction is padded to six digits: 1,500 microseconds is "0.001500 s".
    const std::int64_t micros = unixMicros(gap.to) - unixMicros(gap.from);
    notes.push_back(fmt::format("gap of {}.{:06} s between recordings {} (ends {}) and {} (starts {}): the clock "
                                "jumps there",
                                micros / kMicrosPerSecond, micros % kMicrosPerSecond, gap.before, gap.from.text(),
                                gap.after, gap.to.text()));
  }
  return notes;
}

}  // namespace virove::inline recordings
