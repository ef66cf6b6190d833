// Cutting by the time on the clock: a clip or still cut at dates and times is
// the one cut at the offsets a user would type for them. ffprobe is Debian's;
// ffmpeg is a stand-in that records its argument list, or the real one for
// the stills compared.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/fake_tools.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::FakeTools;
using testing::TempDir;

// 6 s at 10 fps, recorded at 2019-10-05 04:30:00 UTC (14:30:00 in Sydney).
class ClockCutE2E : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the two recordings are encoded once and shared by its tests.
  // The directory has to exist first, because source() and untimed() both build their paths
  // through dir_.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    testing::makeVideo(source(), 6, {"-metadata", "creation_time=2019-10-05T04:30:00Z"},
                       "testsrc=size=160x120:rate=10");
    // The same picture and length but without creation_time, so nothing in the file says when its
    // first frame was taken. The last case of the failing runs depends on that.
    testing::makeVideo(untimed(), 6, {}, "testsrc=size=160x120:rate=10");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string source() { return dir_->file("recording.mp4"); }
  static std::string untimed() { return dir_->file("untimed.mp4"); }

  // The ffmpeg calls of a run of virove on `input` with `args`, in the zone `tz`.
  struct Recorded {
    testing::ProgramRun run;
    std::vector<std::vector<std::string>> ffmpeg;
  };
  // Takes `args` by value because the input and target are put in front of them. Each call has its
  // own FakeTools, so the argument lists returned belong to this run alone.
  Recorded recorded(const std::string& input, std::vector<std::string> args, const std::string& tz) {
    FakeTools fakes;
    fakes.env["TZ"] = tz;
    fakes.env["FAKE_FFMPEG_WRITE"] = "made";
    // Two calls within a test write to the same target path. That lets the argument lists of two
    // runs be compared whole, with no path to mask out.
    args.insert(args.begin(), {"-input", input, "-target", out.file("out.mp4")});
    std::vector<std::string> all{"-bin-ffprobe", "/usr/bin/ffprobe", "-bin-ffmpeg", FakeTools::ffmpeg()};
    all.insert(all.end(), args.begin(), args.end());
    // The order inside the braces matters: a braced list is evaluated from left to right, so
    // virove has finished before the recorded calls are read.
    Recorded result{testing::runVirove(all, fakes.env), fakes.ffmpegCalls()};
    return result;
  }

  // A member of the fixture object, so it is new for each test, unlike dir_, which the suite
  // shares.
  TempDir out;
  static TempDir* dir_;
};

TempDir* ClockCutE2E::dir_ = nullptr;

// Each case is run twice in the same zone, once by clock and once by offset. In the Sydney case
// 14:30:02 is 04:30:02 UTC, 2 s after the recording began, hence 0:02.000000. In the New York case
// both values carry their own zone, so TZ must not move them: 14:30:03+10:00 is 04:30:03 UTC,
// offset 3 s. The forced start 1577836800 is 2020-01-01T00:00:00Z in Unix seconds.
TEST_F(ClockCutE2E, DatesAndTimesGiveTheArgumentListsOfTheOffsetsAUserWouldType) {
  const struct {
    std::vector<std::string> byClock;
    std::vector<std::string> byOffset;
    const char* tz;
  } cases[] = {
      {{"-cut-from", "2019-10-05 04:30:01.5", "-cut-to", "2019-10-05T04:30:04", "-size", "1"},
       {"-cut-from", "0:01.500000", "-cut-to", "0:04.000000", "-size", "1"},
       "UTC"},
      // Without a zone the time is read in TZ, the zone the clock is drawn in.
      {{"-cut-from", "2019-10-05T14:30:02", "-cut-to", "2019-10-05T14:30:05.25", "-size", "1"},
       {"-cut-from", "0:02.000000", "-cut-to", "0:05.250000", "-size", "1"},
       "Australia/Sydney"},
      {{"-cut-from", "2019-10-05T04:30:02Z", "-cut-to", "2019-10-05T14:30:03+10:00", "-size", "1"},
       {"-cut-from", "0:02.000000", "-cut-to", "0:03.000000", "-size", "1"},
       "America/New_York"},
      // A forced start, written either way, is the clock's base.
      {{"-force-start-timestamp", "2020-01-01T00:00:00Z", "-cut-from", "2020-01-01 00:00:03", "-cut-to",
        "2020-01-01 00:00:05", "-size", "1"},
       {"-force-start-timestamp", "1577836800", "-cut-from", "0:03.000000", "-cut-to", "0:05.000000", "-size", "1"},
       "UTC"},
      {{"-screenshot", "-cut-from", "2019-10-05T14:30:04.5"},
       {"-screenshot", "-cut-from", "0:04.500000"},
       "Australia/Sydney"},
  };
  for (const auto& c : cases) {
    const Recorded clock = recorded(source(), c.byClock, c.tz);
    const Recorded typed = recorded(source(), c.byOffset, c.tz);
    ASSERT_EQ(clock.run.exitStatus, 0) << clock.run.err;
    ASSERT_EQ(typed.run.exitStatus, 0) << typed.run.err;
    // Checked before the comparison, since two runs that never reached ffmpeg would have equal,
    // empty lists.
    ASSERT_EQ(clock.ffmpeg.size(), 1u) << clock.run.err;
    EXPECT_EQ(clock.ffmpeg, typed.ffmpeg) << c.byClock[1];
    // The offset used is logged.
    const auto from = std::find(c.byOffset.begin(), c.byOffset.end(), "-cut-from") + 1;
    EXPECT_NE(clock.run.err.find("is offset " + *from), std::string::npos) << clock.run.err;
  }
}

TEST_F(ClockCutE2E, AStillAtADateAndTimeIsTheStillAtItsOffset) {
  // Returns the bytes of the image. The checks inside are EXPECT, as a fatal ASSERT can't be used
  // in a function that returns a value.
  const auto still = [&](const std::string& at, const std::string& name) {
    const std::string target = out.file(name);
    const auto run = testing::runVirove({"-bin-ffprobe", "/usr/bin/ffprobe", "-bin-ffmpeg", testing::kAdapter,
                                         "-input", source(), "-target", target, "-screenshot", "-cut-from", at},
                                        {{"TZ", "UTC"}, {"VIROVE_REAL_FFMPEG", "/usr/bin/ffmpeg"}});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return testing::readFile(target);
  };
  const std::string byClock = still("2019-10-05T04:30:03.3", "clock.png");
  EXPECT_FALSE(byClock.empty());
  EXPECT_EQ(byClock, still("0:03.300000", "typed.png"));
  // At 10 fps, 3.3 s and 3.4 s are neighbouring frames. Their images must differ, which shows that
  // the equality above can tell a cut that is one frame off.
  EXPECT_NE(byClock, still("0:03.400000", "next.png"));
}

TEST_F(ClockCutE2E, ATimeThatCannotBePlacedEndsTheRunBeforeAnyEncode) {
  const struct {
    std::string input;
    std::vector<std::string> args;
    // Null where the expected message contains the path of the input, which is only put together
    // in the loop below.
    const char* line;
  } cases[] = {
      {source(), {"-cut-from", "2019-10-05T04:29:59Z", "-cut-to", "2019-10-05T04:30:02Z", "-size", "1"},
       "cut-from 2019-10-05T04:29:59Z is outside the recording, whose clock runs from 2019-10-05 04:30:00 +0000 "
       "UTC to 2019-10-05 04:30:06 +0000 UTC"},
      {source(), {"-cut-from", "2019-10-05T04:30:02Z", "-cut-to", "2019-10-05T04:30:07Z", "-size", "1"},
       "cut-to 2019-10-05T04:30:07Z is outside the recording, whose clock runs from 2019-10-05 04:30:00 +0000 "
       "UTC to 2019-10-05 04:30:06 +0000 UTC"},
      {source(), {"-cut-from", "2019-10-05T04:30:03Z", "-cut-to", "2019-10-05T04:30:02Z", "-size", "1"},
       "cut-to (2019-10-05T04:30:02Z) is not after cut-from (2019-10-05T04:30:03Z): the clip would be empty"},
      {source(), {"-cut-from", "2019-13-40T25:00:00", "-cut-to", "2019-10-05T04:30:02Z", "-size", "1"},
       "\"2019-13-40T25:00:00\" is no date and time (YYYY-MM-DD hh:mm:ss[.fraction][Z|+hh:mm]): month 13"},
      {source(), {"-cut-from", "2019-10-05T04:30:03Z", "-cut-to", "0:05", "-size", "1"},
       "cut-from (2019-10-05T04:30:03Z) and cut-to (0:05) are of two kinds: give both as dates and times on the "
       "clock (2019-10-05 14:32:10) or both as offsets into the video (1:35)"},
      {untimed(), {"-screenshot", "-cut-from", "2019-10-05T04:30:03Z"},
       nullptr},
  };
  for (const auto& c : cases) {
    const Recorded got = recorded(c.input, c.args, "UTC");
    EXPECT_EQ(got.run.exitStatus, 1) << got.run.err;
    EXPECT_TRUE(got.ffmpeg.empty());
    // Only the last message is compared, so a run may log other lines before the one that ends it.
    // The ASSERT below keeps back() from being called on an empty list.
    const std::vector<std::string> messages = testing::logMessages(got.run.err);
    ASSERT_FALSE(messages.empty());
    if (c.line != nullptr) {
      EXPECT_EQ(messages.back(), c.line);
    } else {
      EXPECT_EQ(messages.back(),
                c.input + " carries no recording time, so 2019-10-05T04:30:03Z cannot be placed on its clock; give "
                          "the time its recording started with -force-start-timestamp (2019-10-05T14:30:00 or Unix "
                          "seconds)");
    }
  }
}

}  // namespace
}  // namespace virove
