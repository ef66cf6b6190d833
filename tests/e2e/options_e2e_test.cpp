// The option parser and run configuration as a caller sees them: exit
// statuses, the usage listing and the lines on standard error.
#include <gtest/gtest.h>

#include "test_support/fake_tools.h"
#include "test_support/process.h"

namespace virove {
namespace {

using testing::FakeTools;
using testing::logMessages;
using testing::runVirove;

// Gives only the heading of the usage listing. The heading repeats the program's path as it was
// started, so the caller passes the same path the run used.
std::string usageFor(const std::string& program) { return "Usage of " + program + ":\n"; }

// Each case pairs arguments with the line due before the usage listing. The help flags have an
// empty line, since they print the listing alone, yet they end with status 2 like the failures.
TEST(OptionsE2E, ParserFailuresPrintLineThenUsageAndExitTwo) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope\n"},
      {{"---input=a"}, "bad flag syntax: ---input=a\n"},
      {{"-=x"}, "bad flag syntax: -=x\n"},
      {{"-debug", "-input"}, "flag needs an argument: -input\n"},
      {{"-video-metadata-timezone=1e3"},
       "invalid value \"1e3\" for flag -video-metadata-timezone: parse error\n"},
      {{"-force-start-timestamp=-9223372036854775809"},
       "invalid value \"-9223372036854775809\" for flag -force-start-timestamp: value out of range\n"},
      {{"-test-font-path=maybe"}, "invalid boolean value \"maybe\" for -test-font-path: parse error\n"},
      {{"-h"}, ""},
      {{"-help"}, ""},
      {{"-test-font-path", "--help"}, ""},
  };
  for (const auto& c : cases) {
    const auto run = runVirove(c.args);
    EXPECT_EQ(run.exitStatus, 2) << c.line;
    EXPECT_EQ(run.out, "");
    // For the help cases c.line is empty, so the listing's heading must be the very first text on
    // standard error.
    const std::string expectedStart = c.line + usageFor(testing::kViroveBin);
    EXPECT_EQ(run.err.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(run.err.find("time="), std::string::npos) << "no log line before the parser fails";
    // One entry from further down shows that the flags are listed after the heading, without tying
    // the test to the whole listing.
    EXPECT_NE(run.err.find("  -video-metadata-timezone int\n"), std::string::npos);
  }
}

// Each case ends in one of two ways: status 0 with exactly one capture whose filter holds the
// expected text, or status 1 with no capture and a last log message that ends with it.
TEST(OptionsE2E, OddValuesNeitherCrashNorHang) {
  // Linux refuses any single argument over 128 KiB, so the largest values a
  // caller can pass sit just below that; several of them make up a megabyte.
  const std::string huge(120000, 'x');
  // Holds control bytes, a terminal colour sequence, two bytes that are never valid UTF-8, a
  // U+2028 line separator and an accented letter. The space after \xa8 matters: a hex escape takes
  // in every hex digit that follows, so without it the "ca" of "caf" would become part of the
  // escape.
  const std::string control = "\x01\x02\x1b[31m\xff\xfe\xe2\x80\xa8 caf\xc3\xa9";
  // A raw string, so the backslashes are real characters. The time parser's message shows control
  // and non-ASCII bytes as \x escapes and leaves printable ASCII such as [31m as it is. The target
  // size message, by contrast, repeats the bytes unchanged.
  const std::string controlShown = R"(\x01\x02\x1b[31m\xff\xfe\xe2\x80\xa8 caf\xc3\xa9)";
  // The caller passes the text as the message shows it, already escaped, because it is inserted
  // twice without change. The 120000 x's need no escaping and go in as they are.
  const auto cannotParseOffset = [](const std::string& shown) {
    return "Parse time error: parsing time \"" + shown + "\" as \"4:5.000000\": cannot parse \"" + shown +
           "\" as \"4\"\n";
  };
  const struct {
    std::vector<std::string> args;
    int exitStatus;
    // On success: a text the one capture's filter holds. On failure: the
    // last log message, and no capture is made.
    std::string expected;
  } cases[] = {
      {{"-screenshot", "-cut-from=0:0.000000", "-force-start-timestamp=-9223372036854775808"},
       0,
       "localtime\\:-9223372036854775808}"},
      {{"-screenshot", "-cut-from=59:59.000000", "-force-start-timestamp=9223372036854775807"},
       0,
       "localtime\\:9223372036854775807}"},
      {{"-screenshot", "-cut-from=0:0.000000", "-video-metadata-timezone=-9223372036854775808"},
       1,
       "ff command failed: time zone offset of -9223372036854775808 hours is out of range"},
      // A crop of nothing but commas is ignored: the filter starts with the clock.
      {{"-screenshot", "-cut-from=0:0.000000", "-crop-video=" + std::string(10000, ',')},
       0,
       "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570248202}'"},
      {{"-screenshot", "-cut-from=" + huge, "-input=" + huge, "-target=" + control}, 1, cannotParseOffset(huge)},
      {{"-screenshot", "-cut-from=0:0.000000", "-input=" + huge, "-target=" + huge, "-crop-video=" + huge,
        "-postfix=" + huge, "-bin-ffmpeg=" + huge, "-size=" + huge, "-cut-to=" + huge, "-input=" + huge},
       1,
       "start " + huge + ": executable file not found in $PATH\n"},
      {{"-screenshot", "-cut-from=" + control, "-crop-video=" + control + ",1,2,3"},
       1,
       cannotParseOffset(controlShown)},
      {{"-size=" + huge, "-postfix=" + control}, 1, "parse target size '" + huge + "' as float failed skip"},
      {{"-size=" + control}, 1, "parse target size '" + control + "' as float failed skip"},
  };
  for (const auto& c : cases) {
    // New fakes for each case, because calls add up over the runs of one FakeTools and the checks
    // below count those of a single run.
    FakeTools fakes;
    const auto run = fakes.run(c.args);
    // Cut to 300 bytes so that a failing case does not print arguments of 120000 characters.
    const std::string shown = run.err.substr(0, 300);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << shown;
    const auto calls = fakes.ffmpegCalls();
    if (c.exitStatus == 0) {
      // ASSERT rather than EXPECT, since the next line indexes the first call.
      ASSERT_EQ(calls.size(), 1u) << shown;
      // The filter is the argument at index 6 of the capture call. A change in the order of the
      // ffmpeg arguments has to be followed here and in the other tests that read index 6.
      EXPECT_NE(calls[0].at(6).find(c.expected), std::string::npos) << calls[0].at(6).substr(0, 300);
    } else {
      EXPECT_TRUE(calls.empty()) << shown;
      // back() on an empty vector is undefined, so the test has to stop here if nothing was
      // logged.
      ASSERT_FALSE(logMessages(run.err).empty());
      const std::string last = logMessages(run.err).back();
      EXPECT_TRUE(last.ends_with(c.expected)) << last.substr(0, 300);
    }
  }
}

// Both runs share one FakeTools, so calls[0] belongs to the lowest start and calls[1] to the
// highest. The two ends behave differently: adding the cut to the lowest value is ordinary
// arithmetic, while adding it to the highest would overflow.
TEST(OptionsE2E, ExtremeForcedStartsAreShownAndClamped) {
  FakeTools fakes;
  fakes.env["TZ"] = "UTC";
  const auto low =
      fakes.run({"-screenshot", "-cut-from=0:5.000000", "-force-start-timestamp=-9223372036854775808"});
  ASSERT_EQ(low.exitStatus, 0) << low.err;
  const auto lowMessages = logMessages(low.err);
  // This is the forced start itself, without the 5 seconds of the cut; only the clock in the
  // filter includes them.
  EXPECT_NE(std::find(lowMessages.begin(), lowMessages.end(), "-292277022657-01-27 08:29:52 +0000 UTC, ssss"),
            lowMessages.end());
  const auto high =
      fakes.run({"-screenshot", "-cut-from=59:59.000000", "-force-start-timestamp=9223372036854775807"});
  ASSERT_EQ(high.exitStatus, 0) << high.err;
  const auto calls = fakes.ffmpegCalls();
  ASSERT_EQ(calls.size(), 2u);
  // The lowest value plus the cut of 5 seconds: -9223372036854775808 + 5 = -9223372036854775803.
  EXPECT_NE(calls[0][6].find("localtime\\:-9223372036854775803}"), std::string::npos) << calls[0][6];
  // 59 minutes and 59 seconds past the largest instant stay at the largest.
  EXPECT_NE(calls[1][6].find("localtime\\:9223372036854775807}"), std::string::npos) << calls[1][6];
}

// The crop is split at its commas and must give exactly four fields. Their content is not checked
// here: an empty field counts, and spaces are kept, so " 2" joined with ", " shows two spaces. An
// empty option logs nothing.
TEST(OptionsE2E, CropLogLines) {
  const struct {
    std::string crop;
    std::vector<std::string> lines;
  } cases[] = {
      {"10,20,50,100", {"crop video enabled '10, 20, 50, 100'"}},
      {"10,20,50", {"crop video configured but args not correct '10,20,50', skip"}},
      {"10,20,,100", {"crop video enabled '10, 20, , 100'"}},
      {"1,2,3,4,5", {"crop video configured but args not correct '1,2,3,4,5', skip"}},
      {" 1, 2,3,4", {"crop video enabled ' 1,  2, 3, 4'"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // The size x is no number, so the run ends with status 1 after the crop has been logged and
    // before any video work.
    const auto run = runVirove({"-crop-video=" + c.crop, "-size=x"});
    EXPECT_EQ(run.exitStatus, 1);
    auto messages = logMessages(run.err);
    ASSERT_FALSE(messages.empty());
    messages.pop_back();  // the size failure
    // Compares the whole list, so an extra message fails as well as a missing one; for the empty
    // crop nothing may be left.
    EXPECT_EQ(messages, c.lines) << c.crop;
  }
}

// One instant, 86400 seconds after the epoch, is shown in three zones. Sydney at +10 reads 10:00
// on 2 January, and New York at -5 still reads 19:00 on 1 January.
TEST(OptionsE2E, ForcedStartIsShownInTheLocalZone) {
  const struct {
    const char* tz;
    std::string shown;
  } cases[] = {
      {"Australia/Sydney", "1970-01-02 10:00:00 +1000 AEST"},
      {"America/New_York", "1970-01-01 19:00:00 -0500 EST"},
      {"UTC", "1970-01-02 00:00:00 +0000 UTC"},
  };
  for (const auto& c : cases) {
    FakeTools fakes;
    fakes.env["TZ"] = c.tz;
    const auto run = fakes.run({"-screenshot", "-cut-from=1:05.500000", "-force-start-timestamp=86400"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto messages = logMessages(run.err);
    EXPECT_NE(std::find(messages.begin(), messages.end(), c.shown + ", ssss"), messages.end()) << c.tz;
    EXPECT_NE(std::find(messages.begin(), messages.end(), "forced timestamp mode: " + c.shown),
              messages.end());
    // The clock counts from the forced start plus the 65.5 seconds of the cut, whatever the zone.
    EXPECT_NE(fakes.ffmpegCalls().at(0).at(6).find("localtime\\:86465.500000}"), std::string::npos);
  }
  FakeTools fakes;
  fakes.env["TZ"] = "UTC";
  // A leading zero makes the number octal, so 010 is 8. The cut starts at zero and adds nothing,
  // which leaves 8 in the filter.
  const auto octal = fakes.run({"-screenshot", "-cut-from=0:0.000000", "-force-start-timestamp=010"});
  EXPECT_NE(fakes.ffmpegCalls().at(0).at(6).find("localtime\\:8}"), std::string::npos);
  // One second before the epoch is a valid start and not a mark for "unset". This is the second
  // run on these fakes, so only its own log is read.
  const auto negative = fakes.run({"-screenshot", "-cut-from=0:0.000000", "-force-start-timestamp=-1"});
  const auto messages = logMessages(negative.err);
  EXPECT_NE(
      std::find(messages.begin(), messages.end(), "forced timestamp mode: 1969-12-31 23:59:59 +0000 UTC"),
      messages.end());
}

}  // namespace
}  // namespace virove
