/*
 * Checks planCut, which turns a clock range into pieces of a camera's consecutive recordings. A
 * fake runner answers each probe from a FakeCamera's list and logs the call, so the tests can
 * check the pieces, gaps and notes as well as how few recordings were probed. Offsets in a piece
 * are microseconds from the start of its recording. Ranges outside the recordings, overlaps, names
 * out of time order and unknown times have to come back as errors with their own cause.
 */
#include "recordings/cut_plan.h"

#include <bit>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/fake_camera.h"
#include "test_support/fake_runner.h"
#include "test_support/locale.h"
#include "test_support/recording_console.h"

namespace virove {
namespace {

using testing::creationTag;
using testing::FakeCamera;
using testing::FakeCommandRunner;
using testing::ScopedLocalZone;

// 2019-10-05 14:00:00 UTC.
constexpr std::int64_t kBase = 1570284000;

// Times in the tests are seconds after kBase, where most of the folders start; a negative number
// lies before it.
TimeValue clockAt(std::int64_t seconds, std::int32_t nanos = 0) {
  return TimeValue::fromUnix(kBase + seconds, nanos, Zone::utc());
}

// A camera's folder whose recordings ffprobe answers for by path.
class CutPlanTest : public ::testing::Test {
 protected:
  CutPlanTest() {
    // args[3] is the path being probed. The camera is reached through this at call time, so a test
    // can replace or change it between plans. A path with no answer fails as ffprobe would.
    runner.answer = [this](const std::vector<std::string>& args) {
      const std::optional<std::string> out = camera.probeOutput(args.at(3));
      return out ? FakeCommandRunner::ok(*out)
                 : FakeCommandRunner::fails("exec failed: running ffprobe failed with stderr : exit status 1");
    };
  }

  Expected<CutPlan> plan(const TimeValue& from, const TimeValue& to) {
    // Clears the log first, so the calls counted afterwards belong to this plan alone.
    runner.calls.clear();
    return planCut(tools, camera.recordings(), from, to);
  }

  // The paths probed, each once.
  std::vector<std::string> probed() const {
    std::vector<std::string> paths;
    for (const auto& call : runner.calls) {
      paths.push_back(call.at(3));
    }
    return paths;
  }

  // Members are built in the order declared. The zone comes first, so that UTC already holds when
  // the others are made and until they are gone.
  const ScopedLocalZone zone{"UTC"};
  FakeCamera camera;
  FakeCommandRunner runner;
  testing::RecordingConsole console;
  // Must stay below runner and console, which it is built from.
  MediaTools tools{runner, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
};

// The parts of a planned piece that the tests compare: its recording, and the stretch in
// microseconds from that recording's start, with the end not included.
struct PieceStretch {
  std::string path;
  std::int64_t from;
  std::int64_t to;
  bool operator==(const PieceStretch&) const = default;
};

std::vector<PieceStretch> pieceStretches(const CutPlan& plan) {
  std::vector<PieceStretch> found;
  for (const PlannedPiece& piece : plan.pieces) {
    found.push_back({piece.recording.path, piece.fromMicros, piece.toMicros});
  }
  return found;
}

// GoogleTest finds this by its name and prints a readable stretch when a comparison fails, instead
// of raw bytes.
void PrintTo(const PieceStretch& s, std::ostream* os) { *os << s.path << " [" << s.from << ", " << s.to << ")"; }

TEST_F(CutPlanTest, ProbesALogarithmOfTheFolder) {
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{1000}, std::size_t{10000}}) {
    camera = FakeCamera();
    camera.addRun(count, kBase, 60);
    const auto n = static_cast<std::int64_t>(count);
    // Seconds from the start of the first recording, each recording being 60 long. With 1000 of
    // them the last range runs from 29,980 to 30,020, across the start of number 500 at 30,000.
    const struct {
      std::int64_t from;
      std::int64_t to;
      std::size_t pieces;
    } ranges[] = {
        {10, 50, 1},                                   // in the first
        {(n - 1) * 60 + 5, n * 60, 1},                 // the end of the last
        {(n / 2) * 60 + 30, (n / 2) * 60 + 45, 1},     // in the middle one
        {(n / 2) * 60 - 20, (n / 2) * 60 + 20, 2},     // across two
    };
    for (const auto& range : ranges) {
      // One recording cannot hold a range across two; for it that range would start 20 seconds
      // before the folder does.
      if (range.pieces > count) {
        continue;
      }
      const Expected<CutPlan> cut = plan(clockAt(range.from), clockAt(range.to));
      ASSERT_TRUE(cut) << count << ": " << cut.error().message;
      EXPECT_EQ(cut->pieces.size(), range.pieces) << count;
      // The first and the last, the search's probes, the one before the
      // first piece, one for each piece after the first and one to see that
      // the next recording starts too late.
      EXPECT_LE(cut->probes, std::bit_width(count) + range.pieces + 3) << count << " from " << range.from;
      EXPECT_EQ(runner.calls.size(), cut->probes);
      const std::vector<std::string> paths = probed();
      // A set drops repeats, so equal sizes mean that no recording was probed a second time.
      EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size()) << "probed twice";
    }
  }
  camera = FakeCamera();
  camera.addRun(1, kBase, 60);
  const Expected<CutPlan> one = plan(clockAt(1), clockAt(2));
  ASSERT_TRUE(one);
  // The only recording is both the first and the last, and must not be probed once for each.
  EXPECT_EQ(one->probes, 1U);
}

TEST_F(CutPlanTest, PiecesAcrossRecordingsWithOffsetsFromEachStart) {
  camera.addRun(3, kBase, 60);
  // The range ends 135.25 s in. The third recording starts at 120 s, so its piece ends at
  // 15,250,000 microseconds.
  const Expected<CutPlan> cut = plan(clockAt(30), clockAt(135, 250'000'000));
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_EQ(pieceStretches(*cut), (std::vector<PieceStretch>{{"/cam/REC00000.MP4", 30'000'000, 60'000'000},
                                                   {"/cam/REC00001.MP4", 0, 60'000'000},
                                                   {"/cam/REC00002.MP4", 0, 15'250'000}}));
  EXPECT_TRUE(cut->gaps.empty());
  EXPECT_FALSE(cut->fromMoved);
  EXPECT_FALSE(cut->toMoved);
  EXPECT_TRUE(cut->from.sameInstant(clockAt(30)));
  EXPECT_TRUE(cut->to.sameInstant(clockAt(135, 250'000'000)));
  EXPECT_EQ(cut->pieces[1].span.source, TimeSource::Metadata);
  EXPECT_EQ(cut->pieces[1].span.clockStart(), kBase + 60);
  EXPECT_EQ(cut->pieces[1].span.lengthMicros, 60'000'000);
  EXPECT_TRUE(planNotes(*cut).empty());
}

TEST_F(CutPlanTest, OffsetsCountFromTheWholeSecondTheClockStartsAt) {
  // Both recordings start 0.7 s into a second. The clock shows whole seconds, so that fraction
  // does not shift the offsets: 14:00:10.5 is 10,500,000 microseconds into A, not 9,800,000.
  camera.add({"A.mkv", creationTag(kBase, 700'000), "60.000000"});
  camera.add({"B.mkv", creationTag(kBase + 60, 700'000), "60.000000"});
  // The clock shows 14:00:00 at A's first frame, 14:01:00 at B's.
  const Expected<CutPlan> cut = plan(clockAt(10, 500'000'000), clockAt(65));
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_EQ(pieceStretches(*cut),
            (std::vector<PieceStretch>{{"/cam/A.mkv", 10'500'000, 60'000'000}, {"/cam/B.mkv", 0, 5'000'000}}));
  // The start itself keeps its fraction; only the offsets are counted from the whole second.
  EXPECT_EQ(cut->pieces[0].span.start.nanoseconds(), 700'000'000);
  // A time between two microseconds falls to the earlier one.
  const Expected<CutPlan> fine = plan(clockAt(10, 1'999), clockAt(11));
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->pieces[0].fromMicros, 10'000'001);
}

TEST_F(CutPlanTest, GapsBetweenPiecesAreReported) {
  camera.addRun(1, kBase, 60).addRun(1, kBase + 65, 60);  // 14:00:00-14:01:00, 14:01:05-14:02:05
  // The range runs 20 seconds by the clock, but 5 of them were not recorded, so the pieces hold 10
  // and 5 seconds.
  const Expected<CutPlan> cut = plan(clockAt(50), clockAt(70));
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_EQ(pieceStretches(*cut), (std::vector<PieceStretch>{{"/cam/REC00000.MP4", 50'000'000, 60'000'000},
                                                   {"/cam/REC00001.MP4", 0, 5'000'000}}));
  ASSERT_EQ(cut->gaps.size(), 1U);
  EXPECT_EQ(cut->gaps[0].before, "/cam/REC00000.MP4");
  EXPECT_EQ(cut->gaps[0].after, "/cam/REC00001.MP4");
  EXPECT_TRUE(cut->gaps[0].from.sameInstant(clockAt(60)));
  EXPECT_TRUE(cut->gaps[0].to.sameInstant(clockAt(65)));
  EXPECT_EQ(planNotes(*cut), (std::vector<std::string>{
                                 "gap of 5.000000 s between recordings /cam/REC00000.MP4 (ends 2019-10-05 14:01:00 "
                                 "+0000 UTC) and /cam/REC00001.MP4 (starts 2019-10-05 14:01:05 +0000 UTC): the clock "
                                 "jumps there"}));
}

TEST_F(CutPlanTest, AStartOrEndInAGapMovesToTheRecordings) {
  camera.addRun(1, kBase, 60).addRun(1, kBase + 65, 60);
  // 62 lies in the gap from 60 to 65, so the cut starts at 65 and takes the first 25 seconds of
  // the second recording.
  const Expected<CutPlan> late = plan(clockAt(62), clockAt(90));
  ASSERT_TRUE(late) << late.error().message;
  EXPECT_EQ(pieceStretches(*late), (std::vector<PieceStretch>{{"/cam/REC00001.MP4", 0, 25'000'000}}));
  EXPECT_TRUE(late->fromMoved);
  EXPECT_FALSE(late->toMoved);
  EXPECT_TRUE(late->from.sameInstant(clockAt(65)));
  // A gap is listed only between two pieces. Here there is one piece, and the move is told by
  // fromMoved and its note.
  EXPECT_TRUE(late->gaps.empty());
  EXPECT_EQ(planNotes(*late), (std::vector<std::string>{"the cut starts in a gap between recordings: it starts at "
                                                        "2019-10-05 14:01:05 +0000 UTC, where /cam/REC00001.MP4 starts"}));

  // The other way round: an end at 63 moves back to 60, where the first recording ends.
  const Expected<CutPlan> early = plan(clockAt(30), clockAt(63));
  ASSERT_TRUE(early) << early.error().message;
  EXPECT_EQ(pieceStretches(*early), (std::vector<PieceStretch>{{"/cam/REC00000.MP4", 30'000'000, 60'000'000}}));
  EXPECT_TRUE(early->toMoved);
  EXPECT_TRUE(early->to.sameInstant(clockAt(60)));
  EXPECT_EQ(planNotes(*early), (std::vector<std::string>{"the cut ends in a gap between recordings: it ends at "
                                                         "2019-10-05 14:01:00 +0000 UTC, where /cam/REC00000.MP4 ends"}));

  // With both ends in the same gap there is nothing to move to, so the cut is refused.
  const Expected<CutPlan> inside = plan(clockAt(61), clockAt(64));
  ASSERT_FALSE(inside);
  EXPECT_TRUE(inside.error().causedBy(kCutInGap));
  EXPECT_EQ(inside.error().message,
            "the cut from 2019-10-05 14:01:01 +0000 UTC to 2019-10-05 14:01:04 +0000 UTC falls in a gap between "
            "recordings: /cam/REC00000.MP4 ends 2019-10-05 14:01:00 +0000 UTC, /cam/REC00001.MP4 starts "
            "2019-10-05 14:01:05 +0000 UTC");
}

TEST_F(CutPlanTest, ARangeReachingOutsideTheRecordingsIsRefused) {
  camera.addRun(3, kBase, 60);
  const std::string span =
      " is not within the recordings: they run from 2019-10-05 14:00:00 +0000 UTC (/cam/REC00000.MP4) to "
      "2019-10-05 14:03:00 +0000 UTC (/cam/REC00002.MP4)";
  // The recordings cover 0 to 180 seconds. A range is refused if any part of it sticks out, and is
  // not trimmed. One that starts at 180 is outside too, because a recording's end does not belong
  // to it.
  const struct {
    std::int64_t from;
    std::int64_t to;
    const char* range;
  } cases[] = {
      {-60, -30, "the cut from 2019-10-05 13:59:00 +0000 UTC to 2019-10-05 13:59:30 +0000 UTC"},
      {-30, 30, "the cut from 2019-10-05 13:59:30 +0000 UTC to 2019-10-05 14:00:30 +0000 UTC"},
      {150, 190, "the cut from 2019-10-05 14:02:30 +0000 UTC to 2019-10-05 14:03:10 +0000 UTC"},
      {180, 240, "the cut from 2019-10-05 14:03:00 +0000 UTC to 2019-10-05 14:04:00 +0000 UTC"},
      {3600, 3660, "the cut from 2019-10-05 15:00:00 +0000 UTC to 2019-10-05 15:01:00 +0000 UTC"},
  };
  for (const auto& c : cases) {
    const Expected<CutPlan> cut = plan(clockAt(c.from), clockAt(c.to));
    ASSERT_FALSE(cut) << c.range;
    EXPECT_TRUE(cut.error().causedBy(kCutOutsideRecordings));
    EXPECT_EQ(cut.error().message, c.range + span);
  }
  // Right up to the end of the last.
  const Expected<CutPlan> toTheEnd = plan(clockAt(150), clockAt(180));
  ASSERT_TRUE(toTheEnd) << toTheEnd.error().message;
  EXPECT_EQ(pieceStretches(*toTheEnd), (std::vector<PieceStretch>{{"/cam/REC00002.MP4", 30'000'000, 60'000'000}}));
}

TEST_F(CutPlanTest, ARangeThatEndsAtOrBeforeItsStartIsRefusedUnprobed) {
  camera.addRun(3, kBase, 60);
  // The third pair differs by 800 nanoseconds, but both times fall in the same microsecond, so
  // that range is empty too.
  for (const auto& [from, to] : {std::pair{clockAt(30), clockAt(30)}, std::pair{clockAt(30), clockAt(20)},
                                 std::pair{clockAt(30, 100), clockAt(30, 900)}}) {
    const Expected<CutPlan> cut = plan(from, to);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().causedBy(kEmptyCutRange));
    // The range is checked before any recording is looked at, so a bad one costs no probe.
    EXPECT_TRUE(runner.calls.empty());
  }
  EXPECT_EQ(plan(clockAt(30), clockAt(20)).error().message,
            "the cut ends at or before it starts: from 2019-10-05 14:00:30 +0000 UTC to 2019-10-05 14:00:20 +0000 UTC");
}

TEST_F(CutPlanTest, OverlapsUnderASecondAreTakenAsConsecutive) {
  // A's start stored a whole second early: it seems to overlap B by 0.9 s.
  camera.add({"A.mp4", creationTag(kBase), "60.900000"}).add({"B.mp4", creationTag(kBase + 60), "60.000000"});
  const Expected<CutPlan> cut = plan(clockAt(30), clockAt(90));
  ASSERT_TRUE(cut) << cut.error().message;
  // No clock time twice: B's piece starts where A's ends.
  EXPECT_EQ(pieceStretches(*cut),
            (std::vector<PieceStretch>{{"/cam/A.mp4", 30'000'000, 60'900'000}, {"/cam/B.mp4", 900'000, 30'000'000}}));
  EXPECT_TRUE(cut->gaps.empty());
}

TEST_F(CutPlanTest, OverlappingRecordingsAreRefused) {
  // A ends at 60 and B starts at 59. An overlap of exactly one second is already too much to pass
  // as a clock's rounding.
  camera.add({"A.mp4", creationTag(kBase), "60.000000"}).add({"B.mp4", creationTag(kBase + 59), "60.000000"});
  const Expected<CutPlan> cut = plan(clockAt(30), clockAt(90));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().causedBy(kOverlappingRecordings));
  EXPECT_EQ(cut.error().message,
            "recordings overlap in time: /cam/A.mp4 runs from 2019-10-05 14:00:00 +0000 UTC to 2019-10-05 14:01:00 "
            "+0000 UTC, /cam/B.mp4 starts 2019-10-05 14:00:59 +0000 UTC; are two cameras' recordings in one folder?");
}

TEST_F(CutPlanTest, TwoCamerasInOneFolderAreRefused) {
  // Named by time: the two cameras' recordings alternate.
  for (int i = 0; i < 20; ++i) {
    // i / 2 gives two recordings in a row the same start, one from each camera.
    const std::int64_t start = kBase + (i / 2) * 60;
    const std::string when = TimeValue::fromUnix(start, 0, Zone::utc()).rfc3339Seconds();
    // The first 19 characters are the date and time without the zone. They lead the name, so
    // sorting by name makes the two cameras alternate.
    camera.add({fmt::format("{}_{}.mp4", when.substr(0, 19), i % 2 == 0 ? "front" : "rear"), creationTag(start)});
  }
  const Expected<CutPlan> alternate = plan(clockAt(200), clockAt(210));
  ASSERT_FALSE(alternate);
  EXPECT_TRUE(alternate.error().causedBy(kOverlappingRecordings)) << alternate.error().message;

  // Named by camera: all of one, then all of the other.
  camera = FakeCamera();
  for (int i = 0; i < 20; ++i) {
    // All the front names come before the rear ones, and the times start over at kBase with the
    // first rear one. The very first and very last recordings still look in order, so the clash
    // has to show up in the probes between them.
    camera.add({fmt::format("{}_{:02}.mp4", i < 10 ? "front" : "rear", i % 10), creationTag(kBase + (i % 10) * 60)});
  }
  // Ranges at the start, in the middle and at the end, since each leads the search to other
  // recordings.
  for (const std::int64_t from : {0, 200, 590}) {
    const Expected<CutPlan> byCamera = plan(clockAt(from), clockAt(from + 5));
    ASSERT_FALSE(byCamera) << from;
    // Which of the two errors comes up depends on the recordings probed: neighbours may overlap,
    // or a later name may turn out to start earlier.
    EXPECT_TRUE(byCamera.error().causedBy(kOverlappingRecordings) ||
                byCamera.error().causedBy(kRecordingsOutOfOrder))
        << byCamera.error().message;
  }
}

TEST_F(CutPlanTest, NamesOutOfTimeOrderAreRefusedWhenTheProbesShowIt) {
  // The camera's clock was reset after the fifth recording.
  camera.addRun(5, kBase, 60).addRun(5, 946684800, 60);  // then 2000-01-01 00:00:00
  const Expected<CutPlan> cut = plan(clockAt(130), clockAt(140));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().causedBy(kRecordingsOutOfOrder));
  EXPECT_EQ(cut.error().message,
            "recording names are not in time order: /cam/REC00000.MP4 (starts 2019-10-05 14:00:00 +0000 UTC) comes "
            "before /cam/REC00009.MP4 (starts 2000-01-01 00:04:00 +0000 UTC) by name; put the names in time order, "
            "or cut the recordings one by one");

  // Two recordings swapped within the stretch the cut walks through.
  camera = FakeCamera();
  // By name the starts are 0, 60, 180, 120, 240 and 300 seconds. Both ends look right, and only
  // the walk from 90 to 200 meets the third and fourth, which are swapped.
  camera.addRun(2, kBase, 60).addRun(1, kBase + 180, 60).addRun(1, kBase + 120, 60).addRun(2, kBase + 240, 60);
  const Expected<CutPlan> walked = plan(clockAt(90), clockAt(200));
  ASSERT_FALSE(walked);
  EXPECT_TRUE(walked.error().causedBy(kRecordingsOutOfOrder)) << walked.error().message;
}

TEST_F(CutPlanTest, TimesFromNamesWhereTheMetadataHasNone) {
  for (int i = 0; i < 4; ++i) {
    // The name is put together from the digits of the UTC time. It carries no zone, and the
    // fixture's local zone is UTC, so reading it back gives the same instant.
    const std::string when = TimeValue::fromUnix(kBase + i * 60, 0, Zone::utc()).rfc3339Seconds();
    // 2019-10-05T14:00:00Z -> 20191005_140000.mp4
    const std::string name = when.substr(0, 4) + when.substr(5, 2) + when.substr(8, 2) + "_" + when.substr(11, 2) +
                             when.substr(14, 2) + when.substr(17, 2) + ".mp4";
    // Only the third recording has a creation time in its metadata, so the cut mixes both sources.
    camera.add({name, i == 2 ? std::optional(creationTag(kBase + i * 60)) : std::nullopt});
  }
  const Expected<CutPlan> cut = plan(clockAt(90), clockAt(150));
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_EQ(pieceStretches(*cut), (std::vector<PieceStretch>{{"/cam/20191005_140100.mp4", 30'000'000, 60'000'000},
                                                   {"/cam/20191005_140200.mp4", 0, 30'000'000}}));
  EXPECT_EQ(cut->pieces[0].span.source, TimeSource::Name);
  EXPECT_EQ(cut->pieces[1].span.source, TimeSource::Metadata);
  // Only pieces of the cut are noted. The first and fourth recordings have no creation time
  // either, but are not part of it.
  EXPECT_EQ(planNotes(*cut),
            (std::vector<std::string>{"recording /cam/20191005_140100.mp4 has no creation time in its metadata: "
                                      "time from its name, 2019-10-05 14:01:00 +0000 UTC"}));
}

TEST_F(CutPlanTest, ARecordingWhoseTimeIsUnknownIsNamed) {
  // The recording without a time sits between 120 and 180 seconds, just where the cut from 110 to
  // 130 needs it. It cannot be skipped as a gap, since nothing tells whether it covers that time.
  camera.addRun(2, kBase, 60).add({"GRMN0003.MP4", std::nullopt}).addRun(2, kBase + 180, 60);
  const Expected<CutPlan> cut = plan(clockAt(110), clockAt(130));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().causedBy(kUnknownRecordingTime));
  EXPECT_EQ(cut.error().message,
            "the recording time of /cam/GRMN0003.MP4 is unknown: no creation time in its metadata and no date and "
            "time in its name");

  // The same place now holds a recording with a known start but no length, so its end cannot be
  // worked out.
  camera.all()[2] = {"REC00002.MP4", creationTag(kBase + 120), std::nullopt};
  const Expected<CutPlan> noLength = plan(clockAt(110), clockAt(130));
  ASSERT_FALSE(noLength);
  EXPECT_TRUE(noLength.error().causedBy(kUnknownRecordingLength));

  // Now the probe itself fails. The error keeps the tool's kind, and the recording's path goes in
  // front of the message so that the file can be found.
  camera.all()[2].unreadable = true;
  const Expected<CutPlan> failing = plan(clockAt(110), clockAt(130));
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().kind, ErrorKind::ToolFailed);
  // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
  // tool's own words open.
  EXPECT_EQ(failing.error().message.rfind("recording /cam/REC00002.MP4: command error: ", 0), 0U)
      << failing.error().message;
}

}  // namespace
}  // namespace virove
