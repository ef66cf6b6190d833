// Single-clip and screenshot modes: exact commands and lines against the fake
// tools, then real clips and stills made by Debian's ffmpeg.
#include <cmath>

#include <gtest/gtest.h>

#include "clip/clip_offset.h"
#include "support/text_format.h"
#include "test_support/fake_tools.h"
#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using testing::FakeTools;
using testing::logMessages;
using testing::TempDir;

// Runs virove for one clip or one still and checks what it hands to its tools, what it prints and
// how it exits. The first tests put recording fakes in place of ffprobe and ffmpeg, so whole
// commands and log lines can be compared: virove probes the frame rate, then the tags, works out
// clock text, bitrate and duration, and calls the encoder last. RealClipTest then encodes a
// generated source and measures the files. Expected clock values are the recording time 1570248202
// plus cut-from, so 0:5 gives 1570248207.
const std::string kClock1570248207 =
    "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570248207}': r=30/1: x=(w-1.1*tw): "
    "y=h-(1.5*lh): fontcolor=orange: fontsize=(h/30), drawtext=text='by ZOBRIK': r=30/1: x=(w-tw)-2: "
    "y=3: fontcolor=gray@0.4: fontsize=40";

// Fixes the complete log of a debug run, in order, so a line added, dropped or moved in virove has
// to be matched here.
TEST(SingleClipE2E, LinesAndCommandOfAWholeRun) {
  FakeTools fakes;
  // Fixes the zone of the child, so that the times in the expected lines do not depend on the
  // machine the test runs on.
  fakes.env["TZ"] = "UTC";
  fakes.env["FAKE_FFMPEG_STDOUT"] = "encoder said hi";
  const auto run = fakes.run({"-debug", "-input", "/clips/a b.mov", "-target", "/clips/a-cut.mp4",
                              "-cut-from", "0:5.000000", "-cut-to", "1:35.500000", "-size", "20"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // These lines go to standard output, apart from the log on standard error. The first follows the
  // frame rate probe, the second is written shortly before encoding.
  EXPECT_EQ(run.out, "Dump frameRate result: 30/1\n\nYou are running on an OS other than Windows\n");
  // The bitrate is 8192 × megabytes / seconds: 8192 × 20 / 90.5 is 1810.39, passed as 1810K. The
  // seconds are 95.5 - 5, written with six fraction digits. The input name with a space stays one
  // argument.
  const std::vector<std::string> ffmpegArgs = testing::withProgram(
      FakeTools::ffmpeg(), testing::clipEncodeArgs({"0:5.000000", "/clips/a b.mov", kClock1570248207, "1810K",
                                                    "90.500000", "/clips/a-cut.mp4"}));
  const std::string probe = FakeTools::ffprobe();
  const std::vector<std::string> expected{
      "DEBUG MODE enabled",
      "Info print timestamp: true",
      "processing file:'/clips/a b.mov' (0:5.000000 -> 1:35.500000)",
      "exec command :" +
          testing::spaced(testing::withProgram(probe, testing::frameRateQueryArgs("/clips/a b.mov"))),
      "exec command :" + probe +
          " -v quiet /clips/a b.mov -print_format json -show_entries stream_tags:format_tags",
      "Datatime result: 2019-10-05 14:03:22 +1000 TZ\n",
      "Request duration: 90.5 (0:5.000000 -> 1:35.500000)",
      "1970-01-01 00:00:00 +0000 UTC, ssss",
      "detect timestamp mode: 2019-10-05 14:03:22 +1000 TZ",
      "cannot get font file in OS, skip detect to continue, god bless",
      "Running on other OS, not set font file=",
      "video Draw text options:'" + kClock1570248207 + "'",
      "Target Bitrate for size 20MB is 1810 bits",
      "FFmpeg args will be used: " + renderList(ffmpegArgs),
      "exec command :" + joinWords(ffmpegArgs),
      "Dump ffmpeg result: encoder said hi",
  };
  EXPECT_EQ(logMessages(run.err), expected);
  ASSERT_EQ(fakes.ffmpegCalls().size(), 1u);
  // The recorded argument list is compared as well as the logged line, because joined words would
  // not show where one argument ends and the next begins.
  EXPECT_EQ(fakes.ffmpegCalls()[0], ffmpegArgs);
}

// Pins what the encoder is asked for when the numbers are extreme. virove hands on a bitrate such
// as +InfK, NaNK or -1365K and exits 0, because the fake encoder accepts it. By the formula 8192 ×
// size / seconds, size 10 over -60 seconds gives -1365.33, and size 1 over one microsecond gives
// 8192000000.
TEST(SingleClipE2E, ArgumentsForEdgeCases) {
  const struct {
    std::string name;
    // Each case must begin with -cut-from= and -cut-to= in this order, since the loop reads both
    // back by position.
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string bitrate;
    std::string duration;
    // Only the start of the filter, enough to show the part a case is about. With the start forced
    // to 1570000000 and cut-from 1:05.5 the clock reads 1570000065.500000. Without a creation time
    // it counts from the year 1, which is -62135596800, so 65 seconds later is -62135596735. A
    // crop of 10,20,50,100 is x, y, width, height and turns into crop=50:100:10:20.
    std::string filterStart;
    // Left empty where the case does not check this line.
    std::string durationLine;
  } cases[] = {
      {"equal offsets",
       {"-cut-from=0:5.000000", "-cut-to=0:5.000000", "-size=10"},
       {},
       "+InfK",
       "0.000000",
       "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570248207}': r=30/1",
       "Request duration: 0 (0:5.000000 -> 0:5.000000)"},
      {"equal offsets, size 0",
       {"-cut-from=0:5.000000", "-cut-to=0:5.000000", "-size=0"},
       {},
       "NaNK",
       "0.000000",
       "drawtext=",
       ""},
      {"end before start",
       {"-cut-from=1:0.000000", "-cut-to=0:0.000000", "-size=10"},
       {},
       "-1365K",
       "-60.000000",
       "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570248262}'",
       "Request duration: -60 (1:0.000000 -> 0:0.000000)"},
      {"size 0",
       {"-cut-from=0:0.000000", "-cut-to=0:10.000000", "-size=0"},
       {},
       "0K",
       "10.000000",
       "drawtext=",
       ""},
      {"one microsecond",
       {"-cut-from=0:0.000000", "-cut-to=0:0.000001", "-size=1"},
       {},
       "8192000000K",
       "0.000001",
       "drawtext=",
       "Request duration: 1e-06 (0:0.000000 -> 0:0.000001)"},
      {"empty rate",
       {"-cut-from=0:0.000000", "-cut-to=0:1.000000", "-size=1"},
       {{"FAKE_RATE_OUTPUT", ""}},
       "8192K",
       "1.000000",
       "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570248202}': r=1: ",
       ""},
      {"rotated phone rate",
       {"-cut-from=0:0.000000", "-cut-to=0:1.000000", "-size=1"},
       {{"FAKE_RATE_OUTPUT", "30/1|\n\n"}},
       "8192K",
       "1.000000",
       "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570248202}': r=30/1: ",
       ""},
      {"forced start",
       {"-cut-from=1:05.500000", "-cut-to=1:10.000000", "-size=1", "-force-start-timestamp=1570000000"},
       {},
       "1820K",
       "4.500000",
       "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570000065.500000}'",
       "Request duration: 4.5 (1:05.500000 -> 1:10.000000)"},
      {"no creation time",
       {"-cut-from=1:05.000000", "-cut-to=1:10.000000", "-size=1"},
       {{"FAKE_TAGS_OUTPUT", R"({"streams":[],"format":{"tags":{}}})"}},
       "1638K",
       "5.000000",
       "drawtext=expansion=normal: text='%{pts\\:localtime\\:-62135596735}'",
       ""},
      {"crop on",
       {"-cut-from=0:0.000000", "-cut-to=0:1.000000", "-size=1", "-crop-video=10,20,50,100"},
       {},
       "8192K",
       "1.000000",
       "crop=50:100:10:20, drawtext=expansion=normal: ",
       ""},
      {"crop with three parts is off",
       {"-cut-from=0:0.000000", "-cut-to=0:1.000000", "-size=1", "-crop-video=10,20,50"},
       {},
       "8192K",
       "1.000000",
       "drawtext=expansion=normal: ",
       ""},
      {"clock off",
       {"-cut-from=0:0.000000", "-cut-to=0:1.000000", "-size=1", "-print-time=false"},
       {},
       "8192K",
       "1.000000",
       "drawtext=text='by ZOBRIK': r=30/1: x=(w-tw)-2: y=3: fontcolor=gray@0.4: fontsize=40",
       ""},
  };
  for (const auto& c : cases) {
    FakeTools fakes;
    // insert keeps a value that is already there, so a case can add variables but not replace one
    // that FakeTools sets itself.
    fakes.env.insert(c.env.begin(), c.env.end());
    std::vector<std::string> args{"-input=/v/in.mp4", "-target=/v/out.mp4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = fakes.run(args);
    ASSERT_EQ(run.exitStatus, 0) << c.name << "\n" << run.err;
    const auto calls = fakes.calls();
    // The count guards the index below: with a probe more or less, calls[2] would not be the
    // encoder.
    ASSERT_EQ(calls.size(), 3u) << c.name << ": two probes, then the encoder";
    const auto& ffmpeg = calls[2];
    // The positions used next hold only for this length: 10 is the filter, 12 the bitrate and 14
    // the duration. A new encoder argument means adjusting them.
    ASSERT_EQ(ffmpeg.size(), 18u) << c.name;
    EXPECT_EQ(ffmpeg[12], c.bitrate) << c.name;
    EXPECT_EQ(ffmpeg[14], c.duration) << c.name;
    EXPECT_EQ(ffmpeg[10].rfind(c.filterStart, 0), 0u) << c.name << ": " << ffmpeg[10];
    // 10 is the length of "-cut-from=" and 8 that of "-cut-to=", which leaves the bare offsets.
    const std::string cutFrom = args[2].substr(10);
    const std::string cutTo = args[3].substr(8);
    // With equal offsets the text of cut-to is also that of cut-from, which does appear after -ss,
    // so the search would find it there.
    if (cutTo != cutFrom) {
      EXPECT_EQ(std::count(ffmpeg.begin(), ffmpeg.end(), cutTo), 0) << "cut-to never reaches the tool";
    }
    if (!c.durationLine.empty()) {
      const auto messages = logMessages(run.err);
      EXPECT_NE(std::find(messages.begin(), messages.end(), c.durationLine), messages.end()) << c.name;
    }
  }
}

// Follows one offset into the three places it affects: the seek position, the duration and the
// clock. Offsets in the full form reach ffmpeg as written, such as 1:00:05.000000, while other
// spellings are turned into seconds. The hour written 00001 is rewritten as well, to 3605.000000.
TEST(SingleClipE2E, OffsetsWithHoursAndAsPeopleWriteThem) {
  const struct {
    std::string from;
    std::string to;
    bool screenshot;
    std::string seek;  // what ffmpeg gets after -ss
    // The start is cut to microseconds before the subtraction: 1:02:03.1234567 becomes
    // 3723.123456, and 3724 - 3723.123456 is 0.876544. The uncut value would give 0.876543. Empty
    // for screenshots, which have no duration argument.
    std::string duration;
    std::string clock;  // the recording time 1570248202 plus cut-from, to the microsecond
  } cases[] = {
      {"1:00:05.000000", "1:00:10.500000", false, "1:00:05.000000", "5.500000", "1570251807"},
      {"59:0.000000", "1:01:00.500000", false, "59:0.000000", "120.500000", "1570251742"},
      {"2:0:0.250000", "2:0:1.250000", false, "2:0:0.250000", "1.000000", "1570255402.250000"},
      {"00001:00:05.000000", "1:00:06.000000", false, "3605.000000", "1.000000", "1570251807"},
      {"10:00:00.000000", "", true, "10:00:00.000000", "", "1570284202"},
      // The forms people write: ffmpeg gets seconds with six fraction digits.
      {"90", "95.5", false, "90.000000", "5.500000", "1570248292"},
      {"1:30", "1:35", false, "90.000000", "5.000000", "1570248292"},
      {"1:30.25", "0:01:35.5", false, "90.250000", "5.250000", "1570248292.250000"},
      {"1:02:03.1234567", "1:02:04", false, "3723.123456", "0.876544", "1570251925.123456"},
      {"0:10", "", true, "10.000000", "", "1570248212"},
  };
  for (const auto& c : cases) {
    FakeTools fakes;
    std::vector<std::string> args{"-input=/v/in.mp4", "-target=/v/out.mp4", "-cut-from=" + c.from, "-size=1"};
    // A still has no end, so cut-to is left out and the size given above plays no part in the
    // command.
    if (c.screenshot) {
      args.push_back("-screenshot");
    } else {
      args.push_back("-cut-to=" + c.to);
    }
    const auto run = fakes.run(args);
    ASSERT_EQ(run.exitStatus, 0) << c.from << "\n" << run.err;
    const auto calls = fakes.ffmpegCalls();
    ASSERT_EQ(calls.size(), 1u) << c.from;
    // Index 2 is the value after -ss in both kinds of command, because the program and -ss come
    // first.
    EXPECT_EQ(calls[0][2], c.seek) << c.from;
    // The commands differ from here on: a still has its filter right after the input, at index 6,
    // and a clip at 10.
    const std::string filter = calls[0][c.screenshot ? 6 : 10];
    EXPECT_EQ(
        filter.rfind("drawtext=expansion=normal: text='%{pts\\:localtime\\:" + c.clock + "}'",
                     0),
        0u)
        << c.from << ": " << filter;
    if (!c.screenshot) {
      EXPECT_EQ(calls[0][14], c.duration) << c.from;
    }
  }
}

// Each case breaks one step and checks how far the run came. Standard output shows it: a failed
// rate probe leaves no frame rate dump, while a bad creation time or cut-to fails after the dump
// and before the line about the OS.
TEST(SingleClipE2E, FailurePaths) {
  const std::string probe = FakeTools::ffprobe();
  // Built with the helper that describes the probe, so that the expected error text changes along
  // with the command.
  const std::string rateCommand =
      testing::spaced(testing::withProgram(probe, testing::frameRateQueryArgs("/v/in.mp4")));
  const struct {
    std::string name;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    // Empty means that standard output is not checked, not that it must be empty.
    std::string out;
    // Compared as a prefix. The encoder cases stop before the command, whose full text is checked
    // after the loop.
    std::string lastMessage;
  } cases[] = {
      {"encoder fails",
       {{"FAKE_FFMPEG_EXIT", "1"}, {"FAKE_FFMPEG_STDERR", "Unknown encoder\nbye\n"}},
       {},
       "",
       "ffmpegProcessVideo command error: exec failed: running "},
      {"encoder killed",
       {{"FAKE_FFMPEG_SIGNAL", "KILL"}},
       {},
       "",
       "ffmpegProcessVideo command error: exec failed: running "},
      {"rate query fails",
       {{"FAKE_RATE_EXIT", "1"}, {"FAKE_RATE_OUTPUT", ""}},
       {},
       "command error: exec failed: running " + rateCommand + " failed with stderr : exit status 1\n",
       "ff command failed: exec failed: running " + rateCommand + " failed with stderr : exit status 1"},
      {"creation time not RFC 3339",
       {{"FAKE_TAGS_OUTPUT", R"({"format":{"tags":{"creation_time":"2019-10-05 04:03:22"}}})"}},
       {},
       "Dump frameRate result: 30/1\n\n",
       "ff command failed: Unmarshal json error: cannot parse \"2019-10-05 04:03:22\" in "
       "format.tags.creation_time "
       "as an RFC 3339 time"},
      {"bad cut-to",
       {},
       {"-cut-to=1:00,000000"},
       "Dump frameRate result: 30/1\n\n",
       "Parse time error: parsing time \"1:00,000000\" as \"4:5.000000\": cannot parse \",000000\" as "
       "\".000000\"\n"},
      {"cut-to past the hour",
       {},
       {"-cut-to=60:0.000000"},
       "Dump frameRate result: 30/1\n\n",
       "Parse time error: parsing time \"60:0.000000\": minute out of range\n"},
  };
  for (const auto& c : cases) {
    FakeTools fakes;
    fakes.env.insert(c.env.begin(), c.env.end());
    std::vector<std::string> args{"-input=/v/in.mp4", "-target=/v/out.mp4", "-cut-from=0:1.000000",
                                  "-cut-to=0:2.000000", "-size=1"};
    // Appended after the defaults, so a case that repeats -cut-to relies on the last value
    // winning. The error texts confirm it, as they quote the later value.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = fakes.run(args);
    EXPECT_EQ(run.exitStatus, 1) << c.name;
    const auto messages = logMessages(run.err);
    // Fatal on purpose: back() on an empty vector is undefined.
    ASSERT_FALSE(messages.empty()) << c.name;
    EXPECT_EQ(messages.back().substr(0, c.lastMessage.size()), c.lastMessage) << c.name;
    if (!c.out.empty()) {
      EXPECT_EQ(run.out, c.out) << c.name;
    }
  }
  // The encoder's failure text reaches standard output first, then the log.
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_EXIT"] = "1";
  fakes.env["FAKE_FFMPEG_STDERR"] = "Unknown encoder\n";
  const auto run = fakes.run(
      {"-input=/v/in.mp4", "-target=/v/out.mp4", "-cut-from=0:1.000000", "-cut-to=0:2.000000", "-size=1"});
  // The newline that ends the encoder's error output is kept, so the exit status starts on a new
  // line of the message. The command comes from the recorded call, at(0), which throws if the
  // encoder was never started.
  const std::string runner = "exec failed: running " + joinWords(fakes.ffmpegCalls().at(0)) +
                             " failed with stderr Unknown encoder\n: exit status 1";
  EXPECT_EQ(run.out,
            "Dump frameRate result: 30/1\n\nYou are running on an OS other than Windows\ncommand error: " +
                runner + "\n");
  EXPECT_EQ(logMessages(run.err).back(), "ffmpegProcessVideo command error: " + runner);

  // The exit status goes back to 0 so that the signal is the one remaining cause of the failure.
  fakes.env["FAKE_FFMPEG_EXIT"] = "0";
  fakes.env["FAKE_FFMPEG_SIGNAL"] = "KILL";
  const auto killed = fakes.run(
      {"-input=/v/in.mp4", "-target=/v/out.mp4", "-cut-from=0:1.000000", "-cut-to=0:2.000000", "-size=1"});
  // 14 is the length of "signal: killed". Comparing just the end leaves out the command and the
  // encoder's output, which the run before has covered.
  EXPECT_EQ(logMessages(killed.err).back().substr(logMessages(killed.err).back().size() - 14),
            "signal: killed");
}

// On this build a missing font ends the run, whereas the build used above logs that it skips the
// font and goes on.
TEST(SingleClipE2E, MacOsFlavourWithoutFontsEndsTheRun) {
  FakeTools fakes;
  // The arguments are put together by hand because fakes.run is not used here: the macOS flavour
  // has its own runner, which needs the options and the environment of the fakes passed to it.
  std::vector<std::string> args = fakes.options();
  for (const char* arg :
       {"-input=/v/in.mp4", "-target=/v/out.mp4", "-cut-from=0:1.000000", "-cut-to=0:2.000000", "-size=1"}) {
    args.push_back(arg);
  }
  const auto run = testing::runViroveDarwin(args, fakes.env);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(logMessages(run.err).back(), "cannot get font file in macOS");
  EXPECT_EQ(run.out, "Dump frameRate result: 30/1\n\n") << "no host line: the encoder was never reached";
  EXPECT_TRUE(fakes.ffmpegCalls().empty());
}

// A still ignores cut-to and size altogether: the range is logged as 0:5 to 0:5 in spite of 9:9,
// and a size that is not a number does no harm.
TEST(ScreenshotE2E, CommandAndLines) {
  FakeTools fakes;
  fakes.env["TZ"] = "UTC";
  const auto run = fakes.run({"-debug", "-screenshot", "-input=/clips/a.mov", "-target=/clips/a.jpg",
                              "-cut-from=0:5.000000", "-cut-to=9:9.000000", "-size=not a number"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // There is no line about the OS here; a clip prints it on its way to the encoder, a still does
  // not.
  EXPECT_EQ(run.out, "Dump frameRate result: 30/1\n\n");
  const auto calls = fakes.ffmpegCalls();
  ASSERT_EQ(calls.size(), 1u);
  // Neither bitrate nor duration is passed. The filter is the one a clip from 0:5 would get, clock
  // and signature included.
  EXPECT_EQ(calls[0],
            (std::vector<std::string>{FakeTools::ffmpeg(), "-ss", "0:5.000000", "-i", "/clips/a.mov", "-vf",
                                      kClock1570248207, "-vframes", "1", "-y", "/clips/a.jpg"}));
  const auto messages = logMessages(run.err);
  // Index 2, because -debug puts two lines in front of it: the debug notice and the timestamp
  // setting.
  EXPECT_EQ(messages[2], "screenshot processing file:'/clips/a.mov' (0:5.000000 -> 0:5.000000)");
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Request duration: 0 (0:5.000000 -> 0:5.000000)"),
            messages.end());
  EXPECT_NE(
      std::find(messages.begin(), messages.end(), "screenshot Draw text options:'" + kClock1570248207 + "'"),
      messages.end());
  // The fake encoder prints nothing in this test, so the dump is empty; the line still ends in a
  // newline of its own.
  EXPECT_EQ(messages.back(), "Dump ffmpeg result: \n");
}

TEST(ScreenshotE2E, CaptureFailure) {
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_EXIT"] = "2";
  const auto run =
      fakes.run({"-screenshot", "-input=/clips/a.mov", "-target=/clips/a.jpg", "-cut-from=0:5.000000"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "Dump frameRate result: 30/1\n\n") << "capture failures go to the log only";
  // In contrast to the clip's message, this one ends in a newline, which the exact comparison
  // includes.
  EXPECT_EQ(logMessages(run.err).back(), "screenshot command error: exec failed: running " +
                                             joinWords(fakes.ffmpegCalls().at(0)) +
                                             " failed with stderr : exit status 2\n");
}

// Real ffmpeg from here on, through the encoder driver virove-ffmpeg.
class RealClipTest : public ::testing::Test {
 protected:
  // Encodes the source once for the suite, since the tests only read it. It is 6 seconds long at
  // 30 frames a second, with sound and a creation time, which lets the tests check that audio is
  // dropped and that a clock can be drawn.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    // Noise keeps the encoder from compressing far below the target.
    testing::makeVideo(dir_->file("noisy source.mp4"), 6,
                       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-c:a", "aac",
                        "-shortest", "-metadata", "creation_time=2019-10-05T04:03:22Z"},
                       "testsrc2=size=320x240:rate=30,noise=alls=30:allf=t");
  }
  // The folder is held by a plain pointer, so it must be deleted here; resetting the pointer keeps
  // a later set-up from meeting a stale one.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Valid only between the set-up and the tear-down of the suite, as it goes through dir_.
  static std::string source() { return dir_->file("noisy source.mp4"); }
  static std::vector<std::string> realTools() {
    return {"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter};
  }
  // gtest builds a new fixture object for each test, so each gets an empty output folder, unlike
  // the source that they share.
  TempDir out;
  static TempDir* dir_;
};

TempDir* RealClipTest::dir_ = nullptr;

TEST_F(RealClipTest, ClipIsH264WithoutAudioAtTheRequestedLengthAndNearTheSize) {
  // Makes sure the source has sound to lose; otherwise the check for a clip with video alone would
  // prove nothing.
  ASSERT_TRUE(testing::probeMedia(source()).streamTypes.size() == 2) << "source has video and audio";
  const struct {
    std::string from;
    std::string to;
    // The sizes are small enough to limit the noisy source. 0.25 over 3 seconds asks for 8192 ×
    // 0.25 / 3, rounded to 683 kilobits per second.
    double megabytes;
  } cases[] = {
      {"0:1.000000", "0:4.000000", 0.25},
      {"0:0.500000", "0:5.500000", 0.5},
      {"1.5", "0:4.5", 0.25},  // ffmpeg seeks to 1.500000 and reads the same instant
  };
  for (const auto& c : cases) {
    // The same name in each pass, so a later clip has to replace the earlier one: the lengths go
    // 3, 5, 3 seconds, and a file left in place would fail the length check. The comma and spaces
    // test that the path is passed on whole.
    const std::string target = out.file("clip, with comma.mp4");
    std::vector<std::string> args = realTools();
    for (const std::string& arg :
         std::vector<std::string>{"-input", source(), "-target", target, "-cut-from", c.from, "-cut-to", c.to,
                                  "-size", formatG(c.megabytes)}) {
      args.push_back(arg);
    }
    const auto run = testing::runVirove(args, {{"TZ", "UTC"}});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto info = testing::probeMedia(target);
    ASSERT_TRUE(info.readable);
    EXPECT_EQ(info.streamTypes, std::vector<std::string>{"video"});
    EXPECT_EQ(info.videoCodec, "h264");
    // Uses virove's own parser, so that the short spelling "1.5" and the full form are measured
    // alike; nanoseconds become seconds.
    const double from = static_cast<double>(parseClipOffset(c.from)->nanoseconds()) / 1e9;
    const double to = static_cast<double>(parseClipOffset(c.to)->nanoseconds()) / 1e9;
    // One frame at 30 a second is the tolerance, because a clip can only end on a whole frame.
    EXPECT_NEAR(info.duration, to - from, 1.0 / 30 + 1e-6);
    // The driver keeps the clip within bitrate × length (the bitrate virove
    // asked for, as ffmpeg reads it: K is 1000) and uses most of it on this
    // noisy source.
    const double kbps = std::round(8192 * c.megabytes / (to - from));
    // For the first case this is 683 × 1000 × 3 / 8 = 256125 bytes. The clip may not exceed that
    // and must reach nine tenths of it, about 230513 bytes.
    const double nominal = kbps * 1000 * (to - from) / 8;
    EXPECT_LE(static_cast<double>(info.size), nominal);
    EXPECT_GE(static_cast<double>(info.size), 0.9 * nominal) << "size " << info.size;
  }
}

// Checks the overlay by its effect on pixels: the still is compared with a plain crop of the same
// frame, which should differ where text is drawn and agree elsewhere.
TEST_F(RealClipTest, ScreenshotIsCroppedAndOverlaid) {
  // The full path serves to find the file afterwards; virove itself is given the bare name. PNG is
  // lossless, so the comparison is not blurred by compression.
  const std::string still = out.file("-still.png");
  const std::string plain = out.file("plain.png");
  std::vector<std::string> args = realTools();
  for (const std::string& arg :
       std::vector<std::string>{"-screenshot", "-input", source(), "-target", still, "-cut-from",
                                "0:2.000000", "-crop-video=20,10,240,160"}) {
    args.push_back(arg);
  }
  // A relative target beginning with "-" must still name that file.
  const auto run = testing::runProgram(
      [&] {
        // The word "sh" after the script becomes $0 and the folder $1. After the cd, shift drops
        // the folder, and exec replaces the shell with virove and its arguments, so the exit
        // status is virove's own.
        std::vector<std::string> argv{"/bin/sh", "-c",       "cd \"$1\" && shift && exec \"$@\"",
                                      "sh",      out.path(), testing::kViroveBin};
        for (auto& arg : args) {
          // Swaps the full path for the relative name, which begins with a dash and could be taken
          // for an option.
          argv.push_back(arg == still ? "-still.png" : arg);
        }
        return argv;
      }(),
      {{"TZ", "UTC"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto info = testing::probeMedia(still);
  ASSERT_TRUE(info.readable);
  // The crop 20,10,240,160 keeps 240 by 160 pixels, starting 20 from the left and 10 from the top.
  EXPECT_EQ(info.width, 240);
  EXPECT_EQ(info.height, 160);

  // The reference is made by ffmpeg directly from the same source at the same seek, with the crop
  // in ffmpeg's order of width, height, x, y and no text.
  ASSERT_EQ(testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-ss", "0:2.000000", "-i", source(), "-vf",
                                 "crop=240:160:20:10", "-vframes", "1", "-y", plain})
                .exitStatus,
            0);
  const std::string overlaid = testing::rgbFrame(still);
  const std::string reference = testing::rgbFrame(plain);
  // Three bytes a pixel give 115200. The sizes are settled first, and fatally, because the region
  // comparison works on positions within these buffers.
  ASSERT_EQ(overlaid.size(), 240u * 160 * 3);
  ASSERT_EQ(reference.size(), overlaid.size());
  // The signature sits in the top right corner; the left half of the top rows
  // carries no text.
  EXPECT_GT(testing::regionDifference(overlaid, reference, 240, 140, 3, 98, 35), 5.0);
  EXPECT_LT(testing::regionDifference(overlaid, reference, 240, 0, 40, 100, 60), 0.5);
}

// ffmpeg exits 0 when the seek lies past the end of the input, having
// encoded nothing: the run must fail instead of passing that off as a clip.
TEST_F(RealClipTest, NothingEncodedPastTheEndIsAFailure) {
  // Starting at 30 seconds lies well beyond the 6 second source, so the seek finds no frame.
  const std::string clip = out.file("past the end.mp4");
  std::vector<std::string> args = realTools();
  for (const std::string& arg :
       std::vector<std::string>{"-input", source(), "-target", clip, "-cut-from", "0:30.000000", "-cut-to",
                                "0:31.000000", "-size", "1"}) {
    args.push_back(arg);
  }
  const auto run = testing::runVirove(args, {{"TZ", "UTC"}});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  // The driver refuses an empty clip itself; plain ffmpeg is caught here.
  EXPECT_EQ(logMessages(run.err).back().rfind("ffmpegProcessVideo command error: ", 0), 0u) << run.err;

  const std::string still = out.file("past the end.jpg");
  // Uses plain ffmpeg instead of the driver, so that exit status 0 with nothing encoded reaches
  // virove and its own check has to notice it.
  std::vector<std::string> stillArgs = {"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", "ffmpeg"};
  for (const std::string& arg : std::vector<std::string>{"-screenshot", "-input", source(), "-target", still,
                                                         "-cut-from", "0:30.000000"}) {
    stillArgs.push_back(arg);
  }
  const auto capture = testing::runVirove(stillArgs, {{"TZ", "UTC"}});
  EXPECT_EQ(capture.exitStatus, 1) << capture.err;
  // virove bases the failure on ffmpeg's warning and quotes it, since the exit status gives no
  // sign of the empty result.
  EXPECT_EQ(logMessages(capture.err).back(),
            "screenshot command error: no result in " + still +
                ": the encoder reported \"Output file is empty, nothing was encoded\"\n");
  // The failed capture must not leave a file behind that could be taken for a still.
  EXPECT_FALSE(testing::fileExists(still));
}

}  // namespace
}  // namespace virove
