// Mode selection, the font-path test, detect-time mode and the two log line
// formats, run through the binary.
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "test_support/fake_tools.h"
#include "test_support/process.h"
#include "test_support/terminal_run.h"

namespace virove {
namespace {

using testing::FakeTools;
using testing::logMessages;
using testing::runVirove;
using testing::runViroveDarwin;
using testing::TempDir;

// The messages of font-path mode in the order the program logs them. Three tests rely on that
// order: two through `withOs`, and the mode precedence table through `back()`. The Windows path
// has no leading slash, so on Linux it is looked up in the working directory, and these lines hold
// only where no such file lies there.
const std::vector<std::string> kFontLines = {
    "path=/Library/Fonts/Arial.ttf not existed",
    "path=/Library/Fonts/Arial Unicode.ttf not existed",
    "path=C:\\Windows\\Fonts\\arial.ttf not existed",
};

// Builds the complete list of messages expected from a run, the system's name first. Callers
// compare it with `==`, so an extra, missing or reordered line fails the test.
std::vector<std::string> withOs(const std::string& os) {
  std::vector<std::string> lines{"Running in OS=" + os};
  lines.insert(lines.end(), kFontLines.begin(), kFontLines.end());
  return lines;
}

TEST(ModesE2E, FontPathTestInBothFlavours) {
  const auto linux = runVirove({"-test-font-path"});
  EXPECT_EQ(linux.exitStatus, 0);
  EXPECT_EQ(linux.out, "");
  EXPECT_EQ(logMessages(linux.err), withOs("linux"));
  const auto darwin = runViroveDarwin({"-test-font-path"});
  EXPECT_EQ(darwin.exitStatus, 0);
  EXPECT_EQ(logMessages(darwin.err), withOs("darwin"));
}

TEST(ModesE2E, FontPathTestReportsAFontThatExists) {
  TempDir dir;
  dir.write("C:\\Windows\\Fonts\\arial.ttf", "font");  // a literal file name on this system
  // The shell's `$0` is "sh", `$1` the directory and `$2` the program. The `cd` is what makes the
  // font visible, since its name is relative here.
  const auto run = testing::runProgram(
      {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" -test-font-path", "sh", dir.path(), testing::kViroveBin});
  EXPECT_EQ(run.exitStatus, 0);
  // Looking at the last message is enough, because the Windows path is the last of the three
  // tried.
  EXPECT_EQ(logMessages(run.err).back(), "path=C:\\Windows\\Fonts\\arial.ttf existed");
}

// Each row mixes switches or bad values, and the last message tells which mode took the run: font
// path before batch, batch before detect-time, detect-time before screenshot.
TEST(ModesE2E, PrecedenceOfTheModeSwitches) {
  TempDir dir;
  const std::string missingList = dir.file("missing.csv");
  // The screenshot row has both a bad size and a bad time, and ends on the time error. The rows
  // without a mode switch reach the size check, which refuses an empty value, a leading blank, a
  // unit suffix and a number too large for a double.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string lastMessage;
  } cases[] = {
      {{"-test-font-path", "-batch", "-detect-time", "-screenshot"}, 0, kFontLines.back()},
      {{"-batch", "-screenshot", "-detect-time", "-input=" + missingList},
       1,
       "open CSV path failed: open " + missingList + ": no such file or directory\n"},
      {{"-detect-time", "-screenshot"}, 1, "use detect-time mode with '-input'"},
      {{"-screenshot", "-size=not-a-number", "-cut-from=bad"},
       1,
       "Parse time error: parsing time \"bad\" as \"4:5.000000\": cannot parse \"bad\" as \"4\"\n"},
      {{}, 1, "parse target size '' as float failed skip"},
      {{"-size= 12"}, 1, "parse target size ' 12' as float failed skip"},
      {{"-size=12MB"}, 1, "parse target size '12MB' as float failed skip"},
      {{"-size=1e999"}, 1, "parse target size '1e999' as float failed skip"},
  };
  // One set of fake tools serves all the rows, so the single check after the loop covers every
  // run.
  FakeTools fakes;
  for (const auto& c : cases) {
    const auto run = fakes.run(c.args);
    EXPECT_EQ(run.exitStatus, c.status) << c.lastMessage;
    const auto messages = logMessages(run.err);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), c.lastMessage);
  }
  EXPECT_TRUE(fakes.ffmpegCalls().empty());
}

TEST(ModesE2E, DebugSwitchComesFirstThenDebugLines) {
  const auto run = runVirove({"-debug", "-print-time=false", "-test-font-path"});
  const auto messages = logMessages(run.err);
  // Stops the test here if there are too few messages, since the next lines index into them.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "DEBUG MODE enabled");
  EXPECT_EQ(messages[1], "Info print timestamp: false");
  // Searched in the raw text because the level is not part of what `logMessages` returns.
  EXPECT_NE(run.err.find("level=debug msg=\"Info print timestamp: false\""), std::string::npos);
  // The search text leaves out the true or false at its end, so the line would be found whatever
  // its value.
  const auto quiet = runVirove({"-test-font-path"});
  EXPECT_EQ(quiet.err.find("Info print timestamp"), std::string::npos);
}

TEST(ModesE2E, KeyValueLineCarriesTheLocalTime) {
  const auto sydney = runVirove({"-test-font-path"}, {{"TZ", "Australia/Sydney"}});
  // Sydney is at +10:00 or, in daylight saving time, +11:00, so the pattern takes both and the
  // test holds all year. `regex_match` needs the whole line to fit, so nothing may follow the
  // message.
  const std::regex line(
      R"(time="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+1[01]:00" level=info msg="Running in OS=linux")");
  EXPECT_TRUE(std::regex_match(testing::lines(sydney.err).at(0), line)) << sydney.err;
  const auto utc = runVirove({"-test-font-path"}, {{"TZ", "UTC"}});
  // A zero offset is written as `Z`, not as `+00:00`.
  const std::regex utcLine(R"(time="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ" level=info msg="Running in OS=linux")");
  EXPECT_TRUE(std::regex_match(testing::lines(utc.err).at(0), utcLine)) << utc.err;
}

TEST(ModesE2E, TerminalFormatOnAPseudoTerminal) {
  const std::string text =
      testing::runOnTerminal({testing::kViroveBin, "-debug", "-size=x"}, testing::TerminalSetup{}).terminal;
  // The elapsed seconds depend on how fast the machine is: each line shows
  // four digits, and they never decrease.
  std::vector<std::string> lines = testing::lines(text);
  ASSERT_EQ(lines.size(), 4u) << text;
  // The last line is the hint that follows the error line, in no log format.
  EXPECT_EQ(lines.back(), "hint: the size is a number of megabytes, as in -size 5");
  // The hint has no elapsed field, so it must go before the loop, which demands one in every line.
  lines.pop_back();
  int lastElapsed = 0;
  for (std::string& line : lines) {
    // Finds the bracket that opens the elapsed seconds, right after the colour reset. In
    // `\x1b[36mINFO\x1b[0m[0000]` the reset starts at 9, `m[` is at 12, so `open` is 13, the
    // digits are 14 to 17 and the closing bracket is at 18. If nothing is found, npos + 1 wraps to
    // 0 and the bracket test on the next line fails.
    const std::size_t open = line.find("m[", line.find("\x1b[0")) + 1;
    ASSERT_TRUE(open < line.size() && line.size() > open + 5 && line[open + 5] == ']') << line;
    const std::string digits = line.substr(open + 1, 4);
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << line;
    EXPECT_GE(std::stoi(digits), lastElapsed);
    lastElapsed = std::stoi(digits);
    // With the digits set to zero the lines can be compared whole below.
    line.replace(open + 1, 4, "0000");
  }
  // Messages are padded to 44 columns and followed by one more blank: the 18 characters of "DEBUG
  // MODE enabled" get 26 blanks, then one. The subtraction is unsigned, so a message given here
  // must not be longer than 44.
  auto padded = [](const std::string& message) {
    return message + std::string(44 - message.size(), ' ') + " ";
  };
  EXPECT_EQ(lines[0], "\x1b[36mINFO\x1b[0m[0000] " + padded("DEBUG MODE enabled"));
  EXPECT_EQ(lines[1], "\x1b[37mDEBU\x1b[0m[0000] " + padded("Info print timestamp: true"));
  EXPECT_EQ(lines[2], "\x1b[31mERRO\x1b[0m[0000] " + padded("parse target size 'x' as float failed skip"));
}

TEST(DetectTimeE2E, PrintsTheRecordingTimeAsJson) {
  TempDir dir;
  const std::string video = dir.file("recorded.mp4");
  testing::makeVideo(video, 1, {"-metadata", "creation_time=2019-10-05T04:03:22Z"},
                     "testsrc=size=160x120:rate=10");
  // The half second needs a container other than MP4, whose movie header counts creation time in
  // whole seconds.
  const std::string fraction = dir.file("fraction.mkv");
  testing::makeVideo(fraction, 1, {"-metadata", "creation_time=2019-10-05T04:03:22.500000Z"},
                     "testsrc=size=160x120:rate=10");
  const std::string untagged = dir.file("untagged.mp4");
  testing::makeVideo(untagged, 1, {}, "testsrc=size=160x120:rate=10");
  // The offset changes `creation_time_offset` and the debug line but never the epoch seconds:
  // 04:03:22 UTC shows as 14:03:22 at +10 and as 23:03:22 of the day before at -5. Without the
  // option the offset is 10, whatever `TZ` says. A fraction shows only in the debug line, and a
  // file without a tag gives the start of year 1, hence the negative seconds.
  const struct {
    std::string input;
    std::vector<std::string> extra;
    std::string tz;
    std::string json;
    std::string debugLine;
  } cases[] = {
      {video,
       {},
       "UTC",
       R"({"creation_time":1570248202,"creation_time_offset":10})",
       "Datatime result: 2019-10-05 14:03:22 +1000 TZ\n"},
      {video,
       {},
       "America/New_York",
       R"({"creation_time":1570248202,"creation_time_offset":10})",
       "Datatime result: 2019-10-05 14:03:22 +1000 TZ\n"},
      {video,
       {"-video-metadata-timezone=0"},
       "Australia/Sydney",
       R"({"creation_time":1570248202,"creation_time_offset":0})",
       "Datatime result: 2019-10-05 04:03:22 +0000 TZ\n"},
      {video,
       {"-video-metadata-timezone", "-5"},
       "UTC",
       R"({"creation_time":1570248202,"creation_time_offset":-5})",
       "Datatime result: 2019-10-04 23:03:22 -0500 TZ\n"},
      {fraction,
       {},
       "UTC",
       R"({"creation_time":1570248202,"creation_time_offset":10})",
       "Datatime result: 2019-10-05 14:03:22.5 +1000 TZ\n"},
      {untagged,
       {},
       "UTC",
       R"({"creation_time":-62135596800,"creation_time_offset":10})",
       "Datatime result: 0001-01-01 10:00:00 +1000 TZ\n"},
  };
  for (const auto& c : cases) {
    // `-debug` is needed for the "Datatime result" line checked below. The probe is the real
    // ffprobe, as the tags must come out of the files just made.
    std::vector<std::string> args{"-detect-time", "-debug", "-bin-ffprobe", "ffprobe", "-input", c.input};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto run = runVirove(args, {{"TZ", c.tz}});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Compared exactly, so not even a line end may follow the JSON.
    EXPECT_EQ(run.out, c.json);
    const auto messages = logMessages(run.err);
    EXPECT_EQ(messages.back(), c.debugLine);
  }
}

TEST(DetectTimeE2E, FailureRows) {
  FakeTools fakes;
  const auto noInput = fakes.run({"-detect-time", "-input="});
  EXPECT_EQ(noInput.exitStatus, 1);
  EXPECT_EQ(noInput.out, "");
  EXPECT_EQ(logMessages(noInput.err).back(), "use detect-time mode with '-input'");
  EXPECT_TRUE(fakes.calls().empty()) << "the probe tool is not run";

  // These settings stay in `fakes.env` for later runs, which is why the exit status is set back to
  // 0 further down.
  fakes.env["FAKE_TAGS_EXIT"] = "1";
  fakes.env["FAKE_TAGS_OUTPUT"] = "";
  const auto failing = fakes.run({"-detect-time", "-input", "/clips/a.mov"});
  EXPECT_EQ(failing.exitStatus, 1);
  EXPECT_EQ(failing.out, "");
  EXPECT_EQ(logMessages(failing.err).back(),
            "ff command failed: command error: exec failed: running " + FakeTools::ffprobe() +
                " -v quiet /clips/a.mov -print_format json -show_entries stream_tags:format_tags failed with "
                "stderr : exit status 1");

  // A probe tool that is not there, whatever this machine has installed.
  TempDir empty;
  // A path inside a fresh directory, so the start itself fails, and the message carries the start
  // error where the case above has an exit status.
  const std::string absent = empty.file("ffprobe");
  const auto missingTool = runVirove({"-detect-time", "-input", "/clips/a.mov", "-bin-ffprobe", absent});
  EXPECT_EQ(missingTool.exitStatus, 1);
  EXPECT_EQ(missingTool.out, "");
  EXPECT_EQ(logMessages(missingTool.err).back(),
            "ff command failed: command error: exec failed: running " + absent +
                " -v quiet /clips/a.mov -print_format json -show_entries stream_tags:format_tags failed with "
                "stderr : start " + absent + ": no such file or directory");

  // The probe now succeeds, so only decoding its output can fail.
  fakes.env["FAKE_TAGS_EXIT"] = "0";
  fakes.env["FAKE_TAGS_OUTPUT"] = "not json";
  const auto garbage = fakes.run({"-detect-time", "-input", "/clips/a.mov"});
  EXPECT_EQ(garbage.exitStatus, 1);
  EXPECT_EQ(garbage.out, "");
  // `rfind` from position 0 tests for a prefix, which leaves the parser's own wording after it
  // open.
  EXPECT_EQ(logMessages(garbage.err).back().rfind("ff command failed: Unmarshal json error: parse error", 0),
            0u);
}

TEST(DetectTimeE2E, DeeplyNestedProbeOutputIsADecodeFailureNotACrash) {
  FakeTools fakes;
  TempDir dir;
  // Handed over as a file because some 200 KB is more than Linux takes in one environment string.
  fakes.env["FAKE_TAGS_FILE"] =
      dir.write("nested.json", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"b\":0}");
  const auto run = fakes.run({"-detect-time", "-input", "/clips/a.mov"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "");
  // `{"a":` fills offsets 0 to 4 and the object is depth 1, so the n-th bracket is at offset 4 + n
  // and depth n + 1. The 10000th, at offset 10004, is the first beyond the limit.
  EXPECT_EQ(logMessages(run.err).back(),
            "ff command failed: Unmarshal json error: parse error at offset 10004: exceeded max depth of 10000");
}

// A failed write to standard output is a failure, never a silent success.
TEST(DetectTimeE2E, AFailedWriteToStandardOutputEndsWithStatusOne) {
  FakeTools fakes;
  // `/dev/full` fails every write for lack of space, while `>&-` starts the program with standard
  // output closed.
  const struct {
    const char* redirect;
    const char* reason;
  } cases[] = {
      {"exec \"$0\" \"$@\" >/dev/full", "no space left on device"},
      {"exec \"$0\" \"$@\" >&-", "bad file descriptor"},
  };
  for (const auto& c : cases) {
    // With `sh -c` the arguments after the script begin at `$0`, so `$0` is the program and `$@`
    // the options appended below.
    std::vector<std::string> argv{"/bin/sh", "-c", c.redirect, testing::kViroveBin};
    for (const std::string& arg : fakes.options()) {
      argv.push_back(arg);
    }
    for (const char* arg : {"-detect-time", "-input", "/clips/a.mov"}) {
      argv.push_back(arg);
    }
    const auto run = testing::runProgram(argv, fakes.env);
    EXPECT_EQ(run.exitStatus, 1) << c.redirect;
    ASSERT_FALSE(logMessages(run.err).empty()) << c.redirect;
    EXPECT_EQ(logMessages(run.err).back(), std::string("write to standard output failed: ") + c.reason)
        << run.err;
    EXPECT_NE(run.err.find("level=error"), std::string::npos);
  }
}

TEST(ClipE2E, AFailedWriteOfTheHostLineEndsWithStatusOneBeforeTheEncoderRuns) {
  FakeTools fakes;
  std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", testing::kViroveBin};
  for (const std::string& arg : fakes.options()) {
    argv.push_back(arg);
  }
  // A complete clip request, so that no missing or malformed option ends the run before the host
  // line is written.
  for (const char* arg : {"-input", "/clips/a.mov", "-target", "/clips/a-cut.mp4", "-cut-from", "0:0.000000",
                          "-cut-to", "0:1.000000", "-size", "1"}) {
    argv.push_back(arg);
  }
  const auto run = testing::runProgram(argv, fakes.env);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(logMessages(run.err).back(), "write to standard output failed: no space left on device");
  EXPECT_TRUE(fakes.ffmpegCalls().empty());
}

}  // namespace
}  // namespace virove
