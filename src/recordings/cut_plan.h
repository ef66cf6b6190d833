#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "process/command_runner.h"
#include "recordings/recording_list.h"
#include "recordings/recording_span.h"
#include "support/error.h"
#include "support/expected.h"
#include "support/time_value.h"

namespace virove::inline recordings {

// One recording's part of a cut: the stretch [fromMicros, toMicros) of it, as
// offsets from the whole second it starts at (RecordingSpan::clockStart),
// where its clock counts from: the frame whose clock shows the instant D sits
// at D - clockStart.
struct PlannedPiece {
  Recording recording;
  RecordingSpan span;
  std::int64_t fromMicros = 0;
  std::int64_t toMicros = 0;
};

// Clock time no recording holds, between two pieces: the clock jumps there.
struct PlannedGap {
  std::string before;  // the recording that ends at `from`
  std::string after;   // the recording that starts at `to`
  TimeValue from;
  TimeValue to;
};

// The recordings that cover a cut, in order.
struct CutPlan {
  std::vector<PlannedPiece> pieces;
  std::vector<PlannedGap> gaps;
  // The range as cut: a start in a gap between recordings moves to the next
  // recording's start, an end in a gap to the last recording's end.
  TimeValue from;
  TimeValue to;
  bool fromMoved = false;
  bool toMoved = false;
  // ffprobe runs the plan took.
  std::size_t probes = 0;
};

// Why a cut across recordings is refused.
inline constexpr ErrorCause kEmptyCutRange{"the cut ends at or before it starts"};
inline constexpr ErrorCause kCutOutsideRecordings{"the cut is not within the recordings"};
inline constexpr ErrorCause kCutInGap{"the cut falls in a gap between recordings"};
inline constexpr ErrorCause kOverlappingRecordings{"recordings overlap in time"};
inline constexpr ErrorCause kRecordingsOutOfOrder{"recording names are not in time order"};

// Two recordings whose clock spans overlap by less than this are taken as
// consecutive: a start stored in whole seconds (as MP4 stores it) is up to a
// second earlier than the recording's first frame, so two recordings that
// follow each other exactly can seem to overlap by up to (never quite) one
// second; two cameras' recordings overlap by far more.
inline constexpr std::int64_t kOverlapToleranceMicros = 1'000'000;

// The plan of the cut [from, to) of clock time over `recordings` (in name
// order, as listRecordings gives them, taken to be in time order too).
//
// Probes O(log n) recordings, each at most once: the first and the last
// (what the folder covers), a binary search by name for the last recording
// that starts (on its clock) at or before `from`, the one before it, then a
// walk forward while recordings start before `to`, and the one after. Every
// two recordings it probed, taken in name order, must be in time order and
// must not overlap by kOverlapToleranceMicros or more; a pair that is not is
// refused (kRecordingsOutOfOrder, kOverlappingRecordings), naming both. So
// the recordings of the cut and their neighbours on both sides are checked
// pair by pair, and the folder as a whole by the search's samples; a
// recording out of place among those it did not probe goes unseen.
//
// Refused before any encode: `to` at or before `from` (kEmptyCutRange); any
// part of the range before the first recording's start or after the last
// one's end (kCutOutsideRecordings, naming both); a range wholly in a gap
// (kCutInGap); a recording probed whose span is unknown (its probe's error).
Expected<CutPlan> planCut(const MediaTools& tools, const std::vector<Recording>& recordings, const TimeValue& from,
                          const TimeValue& to);

// Lines for the log: each piece whose time came from its name, a start or
// end moved out of a gap, each gap.
std::vector<std::string> planNotes(const CutPlan& plan);

// "recording PATH has no creation time in its metadata: time from its name, TIME".
std::string nameTimeNote(const Recording& recording, const RecordingSpan& span);

}  // namespace virove::inline recordings
