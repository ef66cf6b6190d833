/*
 * Checks how cut times given as dates and times become offsets into a recording. Each pair of
 * texts goes into a ClipJob and through placeClockCuts with kBase, a length in seconds and a still
 * flag, and comes back either as a job with rewritten cut texts or as an error whose exact wording
 * is compared. The text form of an offset is checked on its own first, because the placed cuts
 * carry that same form.
 */
#include "clip/clock_cut.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "test_support/locale.h"
#include "test_support/recording_console.h"

namespace virove {
namespace {

// A recording whose clock starts at 2019-10-05 04:30:00.750 UTC (the clock
// shows the whole second) and runs 20 s.
const TimeValue kBase = TimeValue::fromUnix(1570249800, 750'000'000, Zone::utc());

ClipJob jobCutting(const std::string& from, const std::string& to) {
  ClipJob job;
  job.inputFile = "/in.mp4";
  job.cutFrom = from;
  job.cutTo = to;
  return job;
}

TEST(ClockCut, OffsetsAreWrittenAsAUserWouldTypeThem) {
  // Hours appear only from 3600 s on and do not wrap at a day: 90'061'000'001 microseconds are
  // 90061 s and 1 microsecond, written 25:01:01.000001. The leading unit is not padded, the ones
  // after it are.
  const struct {
    std::int64_t micros;
    const char* text;
  } cases[] = {
      {0, "0:00.000000"},          {5'000'000, "0:05.000000"},          {130'250'000, "2:10.250000"},
      {3'599'999'999, "59:59.999999"}, {3'600'000'000, "1:00:00.000000"}, {90'061'000'001, "25:01:01.000001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(offsetText(c.micros), c.text);
    // And they read back as the same position.
    const Expected<ClipOffset> back = parseClipOffset(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(back->nanoseconds(), c.micros * 1000) << c.text;
  }
}

TEST(ClockCut, DatesAndTimesBecomeOffsetsFromTheClocksWholeSecond) {
  // Offsets count from 04:30:00 although kBase carries 0.75 s more, so 04:30:05 gives 5 s and not
  // 4.25 s. In the second row 14:30 at +10:00 is 04:30 UTC, hence 0. Digits past the microsecond
  // are cut off, not rounded: .1234567 gives .123456.
  const struct {
    const char* from;
    const char* to;
    const char* placedFrom;
    const char* placedTo;
  } cases[] = {
      {"2019-10-05T04:30:05Z", "2019-10-05T04:30:12.5Z", "0:05.000000", "0:12.500000"},
      {"2019-10-05 14:30:00+10:00", "2019-10-05 14:30:20+10:00", "0:00.000000", "0:20.000000"},
      {"2019-10-05T04:30:00.000001Z", "2019-10-05T04:30:00.1234567Z", "0:00.000001", "0:00.123456"},
  };
  const testing::RecordingConsole console;
  for (const auto& c : cases) {
    const Expected<ClipJob> placed = placeClockCuts(jobCutting(c.from, c.to), kBase, 20.0, false);
    ASSERT_TRUE(placed) << c.from << ": " << placed.error().message;
    EXPECT_EQ(placed->cutFrom.text(), c.placedFrom);
    EXPECT_EQ(placed->cutTo.text(), c.placedTo);
  }
  // A still has one time, handed on as both.
  const Expected<ClipJob> still =
      placeClockCuts(jobCutting("2019-10-05T04:30:07Z", "2019-10-05T04:30:07Z"), kBase, 20.0, true);
  // Equal times pass here because the still flag is true; with it false, the same kind of pair is
  // refused as an empty clip in the next test.
  ASSERT_TRUE(still);
  EXPECT_EQ(still->cutFrom.text(), "0:07.000000");
  EXPECT_EQ(still->cutTo.text(), "0:07.000000");
  // Offsets pass as they are, whatever the base.
  const Expected<ClipJob> offsets = placeClockCuts(jobCutting("1:00", "2:00"), kBase, 20.0, false);
  // 1:00 lies well past the 20 s length and is still accepted, and the text stays as typed instead
  // of gaining six decimals.
  ASSERT_TRUE(offsets);
  EXPECT_EQ(offsets->cutFrom.text(), "1:00");
  EXPECT_EQ(offsets->cutTo.text(), "2:00");
}

TEST(ClockCut, RefusalsSayWhatIsWrongInOneLine) {
  const struct {
    const char* from;
    const char* to;
    // Empty when the length is unknown, which leaves no end to check cut-to against.
    std::optional<double> length;
    bool still;
    // Null marks a row that must be accepted.
    const char* message;
  } cases[] = {
      {"2019-10-05T04:29:59Z", "2019-10-05T04:30:10Z", 20.0, false,
       "cut-from 2019-10-05T04:29:59Z is outside the recording, whose clock runs from 2019-10-05 04:30:00 +0000 "
       "UTC to 2019-10-05 04:30:20 +0000 UTC"},
      {"2019-10-05T04:30:01Z", "2019-10-05T04:30:20.5Z", 20.0, false,
       "cut-to 2019-10-05T04:30:20.5Z is outside the recording, whose clock runs from 2019-10-05 04:30:00 +0000 "
       "UTC to 2019-10-05 04:30:20 +0000 UTC"},
      {"2019-10-05T04:30:01Z", "2020-10-05T04:30:20Z", std::nullopt, false, nullptr},
      {"2019-10-05T04:30:10Z", "2019-10-05T04:30:10Z", 20.0, false,
       "cut-to (2019-10-05T04:30:10Z) is not after cut-from (2019-10-05T04:30:10Z): the clip would be empty"},
      {"2019-10-05T04:30:10Z", "2019-10-05T04:30:05Z", 20.0, false,
       "cut-to (2019-10-05T04:30:05Z) is not after cut-from (2019-10-05T04:30:10Z): the clip would be empty"},
      {"2019-10-05T04:30:10Z", "0:20", 20.0, false,
       "cut-from (2019-10-05T04:30:10Z) and cut-to (0:20) are of two kinds: give both as dates and times on the "
       "clock (2019-10-05 14:32:10) or both as offsets into the video (1:35)"},
      {"2019-13-40T25:00:00", "2019-10-05T04:30:05Z", 20.0, false,
       "\"2019-13-40T25:00:00\" is no date and time (YYYY-MM-DD hh:mm:ss[.fraction][Z|+hh:mm]): month 13"},
  };
  const testing::RecordingConsole console;
  const testing::ScopedLocalZone zone("UTC");  // the zone the messages show times in
  for (const auto& c : cases) {
    const Expected<ClipJob> placed = placeClockCuts(jobCutting(c.from, c.to), kBase, c.length, c.still);
    if (c.message == nullptr) {
      // Without a known length only the start is checked.
      EXPECT_TRUE(placed) << c.to;
      continue;
    }
    ASSERT_FALSE(placed) << c.from << " " << c.to;
    EXPECT_EQ(placed.error().message, c.message);
    // All refusals share this cause, so a caller can recognise them without comparing texts.
    EXPECT_TRUE(placed.error().causedBy(kBadClockCut));
  }
}

}  // namespace
}  // namespace virove
