// virove-ffmpeg as a program: the size guarantee and failures against
// Debian's ffmpeg, pass-through and signals against fakes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/tool_commands.h"

// Starts the driver as a separate process and judges it from outside, by its exit status, the text
// it prints and the files in the target's folder. Argument lists come from the test support
// helpers, and VIROVE_REAL_FFMPEG and VIROVE_ENCODER in the environment steer which ffmpeg and
// which encoder are used. Where a fake ffmpeg is used, FAKE_ variables set what it prints and
// returns, and the folder in FAKE_CALLS_DIR receives the argument list of a call. The
// DriverRealTest cases share one source video made once for the suite, while their outputs go to a
// folder of their own. The signal and clean-up tests start the driver in the background and must
// wait for its pid themselves.
extern char** environ;

namespace virove {
namespace {

using testing::fakePath;
using testing::kDriver;
using testing::readFile;
using testing::runDriver;
using testing::TempDir;

// Names in `folder` the driver may have left behind.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Pass logs are recognised by "log" anywhere in the name, so a test that expects no leftovers
    // must not give its own files such a name. Subfolders are listed by name but not entered.
    if (name.starts_with(".virove-ffmpeg-") || name.find("log") != std::string::npos) {
      out.push_back(name);
    }
  }
  return out;
}

// Reduces the driver's stderr to its progress lines, in the order printed, so that a test can tell
// how many encodes were announced. Notes and ffmpeg's own output are dropped.
std::vector<std::string> markers(const std::string& err) {
  std::vector<std::string> out;
  for (const std::string& line : testing::lines(err)) {
    if (line.starts_with("virove-ffmpeg: pass ") || line.starts_with("virove-ffmpeg: attempt ")) {
      // 15 is the length of "virove-ffmpeg: ", so "virove-ffmpeg: pass 1/3" is kept as "pass 1/3".
      out.push_back(line.substr(15));
    }
  }
  return out;
}

// Two seconds of one still frame, then two busy ones: single-pass rate
// control spends the bits saved on the still part on the busy part and
// overshoots (about 1.6 times at this size).
class DriverRealTest : public ::testing::Test {
 protected:
  // Builds the source once for the suite. The still half is a single frame repeated 59 more times,
  // which makes 60 frames or 2 s at 30 fps; setpts gives the copies rising timestamps, and concat
  // then appends 2 s of moving picture.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const auto run = testing::runProgram(
        {"/usr/bin/ffmpeg", "-v", "error", "-filter_complex",
         "mandelbrot=size=320x180:rate=30,trim=end_frame=1,loop=loop=59:size=1,setpts=N/30/TB[s];"
         "mandelbrot=size=320x180:rate=30,trim=duration=2[m];[s][m]concat=n=2:v=1:a=0",
         "-t", "4", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "8", "-y", source()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Valid between SetUpTestSuite and TearDownTestSuite, since dir_ is null outside them.
  static std::string source() { return dir_->file("still then busy.mkv"); }
  // GoogleTest makes a new fixture object for each test, so the tests of this suite do not see
  // each other's outputs, unlike the shared dir_.
  TempDir out;
  static TempDir* dir_;
};

TempDir* DriverRealTest::dir_ = nullptr;

TEST_F(DriverRealTest, DemandingClipStaysWithinItsNominalSizeAndUsesIt) {
  // The bound in bytes: 200,000 bits a second for 4 s is 800,000 bits, or 100,000 bytes.
  constexpr long long kNominal = 200 * 1000 * 4 / 8;  // 200K over 4 s
  const std::string single = out.file("single.mp4");
  ASSERT_EQ(testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", source(), "-c:v", "libx264", "-b:v",
                                 "200K", "-to", "4.000000", "-an", "-y", single})
                .exitStatus,
            0);
  // Checks the premise. If a plain encode already fitted, the size limit asserted below would say
  // nothing about the driver.
  EXPECT_GT(testing::probeMedia(single).size, kNominal) << "the plain single pass overshoots this source";

  // Space, comma and quotes in the name show that the target's path survives the driver's handling
  // unchanged.
  const std::string target = out.file("clip, with 'quotes'.mp4");
  const auto run = runDriver(testing::driverClipArgs(source(), target, "200K", "4.000000"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto info = testing::probeMedia(target);
  ASSERT_TRUE(info.readable);
  EXPECT_EQ(info.videoCodec, "h264");
  EXPECT_EQ(info.streamTypes, std::vector<std::string>{"video"});
  // One frame at 30 fps is the tolerance, with a little more for rounding in the reported
  // duration.
  EXPECT_NEAR(info.duration, 4.0, 1.0 / 30 + 1e-6);
  EXPECT_LE(info.size, kNominal);
  // The lower bound, 90,000 bytes here, keeps the test from passing on a clip that meets the limit
  // by wasting the bits it was allowed.
  EXPECT_GE(info.size, kNominal * 9 / 10);
  const auto announced = markers(run.err);
  ASSERT_GE(announced.size(), 2u) << run.err;
  EXPECT_EQ(announced[0], "pass 1/3");
  EXPECT_EQ(announced[1], "pass 2/3");
  // A third encode is allowed but not required, so its marker is checked when it appears.
  if (announced.size() == 3) {
    EXPECT_EQ(announced[2], "attempt 3/3");
  }
  EXPECT_NE(run.err.find("frame="), std::string::npos) << "ffmpeg's progress reports come through";
  EXPECT_EQ(run.err.find("Stream #0"), std::string::npos) << "no banner or stream dump";
  EXPECT_EQ(leftovers(out.path()), std::vector<std::string>{}) << "no candidates or pass logs stay";
}

// Six seconds, three of them still: the first encode's spending is capped
// over the clip so far, so the busy half gets what the still half saved and
// no more, and the clip lands in one encode where a plain single pass
// overshoots by about 1.7 times.
TEST(DriverE2E, ALongerClipStillThenBusyLandsInOneEncode) {
  TempDir dir;
  const std::string source = dir.file("still then busy.mkv");
  // One frame plus 89 repeats gives 90 frames, the 3 s still half; 3 s of moving picture follow.
  ASSERT_EQ(testing::runProgram(
                {"/usr/bin/ffmpeg", "-v", "error", "-filter_complex",
                 "mandelbrot=size=320x180:rate=30,trim=end_frame=1,loop=loop=89:size=1,setpts=N/30/TB[s];"
                 "mandelbrot=size=320x180:rate=30,trim=duration=3[m];[s][m]concat=n=2:v=1:a=0",
                 "-t", "6", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "8", "-y", source})
                .exitStatus,
            0);
  // 200,000 bits a second for 6 s comes to 150,000 bytes.
  constexpr long long kNominal = 200 * 1000 * 6 / 8;  // 200K over 6 s
  const std::string single = dir.file("single.mp4");
  ASSERT_EQ(testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", source, "-c:v", "libx264", "-b:v",
                                 "200K", "-to", "6.000000", "-an", "-y", single})
                .exitStatus,
            0);
  // The plain encode has to exceed 225,000 bytes, half as much again as allowed, so that landing
  // in one encode below is a real achievement of the driver's rate control.
  EXPECT_GT(testing::probeMedia(single).size, kNominal * 3 / 2)
      << "the plain single pass overshoots this source";

  const std::string target = dir.file("clip.mp4");
  // The encoder is fixed because both the size reached and the number of encodes depend on its
  // rate control.
  const auto run =
      runDriver(testing::driverClipArgs(source, target, "200K", "6.000000"), {{"VIROVE_ENCODER", "libx264"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto info = testing::probeMedia(target);
  EXPECT_NEAR(info.duration, 6.0, 1.0 / 30 + 1e-6);
  EXPECT_LE(info.size, kNominal);
  EXPECT_GE(info.size, kNominal * 9 / 10);
  // Comparing the whole list, not just its first entry, is what proves that no second encode was
  // announced.
  EXPECT_EQ(markers(run.err), std::vector<std::string>{"pass 1/3"}) << run.err;
}

// A screen recording that hardly changes (a test card that changes every
// 3 s, a small pointer moving over it), 8 s of 640x480 at 10 fps in
// 16 kbit/s: 0.003 bits a pixel. A single capped encode kept a picture that
// never settled (SSIM about 0.95); two passes give the first frame the bits
// the later ones build on, and the clip looks like its source.
TEST(DriverE2E, ANearStaticScreenAtFewBitsAPixelLooksLikeItsSource) {
  TempDir dir;
  const std::string source = dir.file("screen.mkv");
  // The test card is produced at one frame in 3 s and repeated up to 10 fps, so between changes
  // just the 16x16 square moves. Over the 8 s it goes from x=60 to x=300 and from y=120 to y=200,
  // which keeps it inside the 640x480 picture throughout.
  ASSERT_EQ(testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-filter_complex",
                                 "testsrc=size=640x480:rate=1/3,fps=10[b];color=white:size=16x16:rate=10[c];"
                                 "[b][c]overlay=x='60+t*30':y='120+t*10'",
                                 "-t", "8", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "8", "-pix_fmt",
                                 "yuv420p", "-y", source})
                .exitStatus,
            0);
  // 16,000 bits a second for 8 s comes to 16,000 bytes.
  constexpr long long kNominal = 16 * 1000 * 8 / 8;  // 16K over 8 s
  const std::string target = dir.file("clip.mp4");
  const auto run =
      runDriver(testing::driverClipArgs(source, target, "16K", "8.000000"), {{"VIROVE_ENCODER", "libx264"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto info = testing::probeMedia(target);
  // The tolerance is one frame again, which at 10 fps is 0.1 s.
  EXPECT_NEAR(info.duration, 8.0, 0.1 + 1e-6);
  EXPECT_LE(info.size, kNominal);
  EXPECT_GT(testing::clipSsim(target, source), 0.98) << run.err;
}

TEST_F(DriverRealTest, NothingEncodedIsAFailureAndLeavesThePreviousClip) {
  // Both targets exist beforehand with known text, so a driver that emptied or removed the target
  // before it had a finished encode would be caught.
  const std::string clip = out.write("clip.mp4", "previous clip");
  const std::string still = out.write("still.png", "previous still");
  const struct {
    std::vector<std::string> args;
    std::string target;
    std::string previous;
  } cases[] = {
      {testing::driverClipArgs(source(), clip, "200K", "1.000000", "0:10.000000"), clip, "previous clip"},
      {testing::driverStillArgs(source(), still, "0:10.000000"), still, "previous still"},
  };
  for (const auto& c : cases) {
    const auto run = runDriver(c.args);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    // The cause must be the last line of stderr, after whatever ffmpeg itself printed.
    EXPECT_EQ(testing::lines(run.err).back(),
              "virove-ffmpeg: nothing was encoded: the cut holds no frame (does it start at or past the end "
              "of the input?)");
    EXPECT_EQ(readFile(c.target), c.previous);
    EXPECT_EQ(leftovers(out.path()), std::vector<std::string>{});
  }
}

TEST_F(DriverRealTest, StillIsWrittenInTheFormatOfTheTargetsExtension) {
  // The file name starts with a dash, as an option would, and the file already exists, so this
  // also covers replacing an earlier still.
  const std::string still = out.write("-still.png", "previous still");
  const auto run = runDriver(testing::driverStillArgs(source(), still, "0:3.000000"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // A PNG file starts with a byte outside ASCII followed by the letters "PNG", hence the offset of
  // 1.
  EXPECT_EQ(readFile(still).substr(1, 3), "PNG");
  EXPECT_EQ(markers(run.err), std::vector<std::string>{}) << "one encode, no marker";
  EXPECT_EQ(leftovers(out.path()), std::vector<std::string>{});
}

TEST_F(DriverRealTest, AnEncoderThatCannotOpenFallsBackToLibx264WithOneLine) {
  // The first line stops at the opening bracket because the reason that follows depends on the
  // machine; its ending is checked separately below. That row needs a machine whose ffmpeg lists
  // h264_nvenc but cannot open it.
  const struct {
    std::string requested;
    std::string line;
  } cases[] = {
      {"h264_nvenc", "virove-ffmpeg: note: VIROVE_ENCODER=h264_nvenc: encoder h264_nvenc cannot open here ("},
      {"no_such_encoder",
       "virove-ffmpeg: note: VIROVE_ENCODER=no_such_encoder: this ffmpeg has no H.264 encoder named "
       "no_such_encoder; "
       "using libx264"},
  };
  for (const auto& c : cases) {
    const std::string target = out.file("fallback.mp4");
    const auto run = runDriver(testing::driverClipArgs(source(), target, "400K", "2.000000"),
                               {{"VIROVE_ENCODER", c.requested}});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(testing::probeMedia(target).videoCodec, "h264");
    // Collects the lines that mention the variable and expects exactly one, so a clip that takes
    // several encodes must not repeat the note.
    std::vector<std::string> mentions;
    for (const std::string& line : testing::lines(run.err)) {
      if (line.find("VIROVE_ENCODER") != std::string::npos) {
        mentions.push_back(line);
      }
    }
    ASSERT_EQ(mentions.size(), 1u) << run.err;
    EXPECT_TRUE(mentions[0].starts_with(c.line)) << mentions[0];
    EXPECT_TRUE(mentions[0].ends_with("; using libx264")) << mentions[0];
  }
}

// Unasked, only the macOS flavour looks for VideoToolbox in the ffmpeg's list
// of encoders; no ffmpeg elsewhere has it, so the list is not asked for.
TEST(DriverE2E, TheEncoderListIsAskedForWhereItCanChangeTheChoice) {
  // Given to the fake ffmpeg as its stdout. It offers both encoders, so the choice in a row comes
  // from the driver's flavour and the request, not from what is available.
  const std::string listing =
      " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10 (codec h264)\n"
      " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)\n";
  const std::string darwin = testing::kDarwinAdapter;
  const struct {
    std::string driver;
    std::string requested;  // empty: VIROVE_ENCODER unset
    bool listed;
    std::string encoder;
  } cases[] = {
      {kDriver, "", false, "libx264"},
      {darwin, "", true, "h264_videotoolbox"},
      {kDriver, "libx264", false, "libx264"},
      {darwin, "libx264", false, "libx264"},
      {kDriver, "h264_videotoolbox", true, "h264_videotoolbox"},
      {darwin, "h264_videotoolbox", true, "h264_videotoolbox"},
  };
  for (const auto& c : cases) {
    const std::string name = (c.driver == darwin ? "macOS flavour, " : "") + c.requested;
    TempDir dir;
    TempDir calls;
    std::map<std::string, std::string> env{{"VIROVE_REAL_FFMPEG", fakePath("fake-ffmpeg")},
                                           {"FAKE_CALLS_DIR", calls.path()},
                                           {"FAKE_FFMPEG_STDOUT", listing}};
    if (!c.requested.empty()) {
      env["VIROVE_ENCODER"] = c.requested;
    }
    // The list is put together here because the program to start differs from row to row.
    std::vector<std::string> argv{c.driver};
    for (const std::string& arg :
         testing::driverClipArgs("in.mp4", dir.file("out.mp4"), "100K", "6.000000")) {
      argv.push_back(arg);
    }
    const auto run = testing::runProgram(argv, env);
    // The fake exits with 0 but writes no file, which the driver reports as a failure. That is
    // enough here, since the recorded calls are what the test examines.
    EXPECT_EQ(run.exitStatus, 1) << name << ": the stand-in writes no clip";
    bool listed = false;
    std::string encoder;
    // How many calls were made depends on the row, and directory order is unspecified, so all
    // records are searched: one with "-encoders" means the list was requested, and the value after
    // "-c:v" is the encoder used.
    for (const auto& entry : std::filesystem::directory_iterator(calls.path())) {
      const std::vector<std::string> call = testing::splitNulTerminated(readFile(entry.path().string()));
      listed = listed || std::find(call.begin(), call.end(), "-encoders") != call.end();
      const auto codec = std::find(call.begin(), call.end(), "-c:v");
      if (codec != call.end() && codec + 1 != call.end()) {
        encoder = *(codec + 1);
      }
    }
    EXPECT_EQ(listed, c.listed) << name;
    EXPECT_EQ(encoder, c.encoder) << name;
  }
}

TEST(DriverE2E, OtherListsReachFfmpegUnchanged) {
  TempDir calls;
  // Empty arguments, spaces, a newline, quotes and shell characters would be altered if the driver
  // joined the arguments into a command line or let a shell read them.
  const std::vector<std::vector<std::string>> lists{
      {},
      {"-version"},
      {"-i", "in put.mp4", "-c:v", "h264_videotoolbox", "-allow_sw", "1", "-y", "out.mp4"},
      {"-ss", "0:0", "-i", "-in\nput.mp4", "-c:v", "libx264", "-allow_sw", "1", "-vf", "a, b", "-b:v", "1K",
       "-to", "1", "-an", "-y", "\"quoted\" out.mp4"},
      {"-ss", "0:0", "-i", "in.mp4", "-vf", "null", "-vframes", "1", "-y", "pipe:1"},
      {"", "--", "-", "$(touch x)", "*"},
  };
  for (const auto& list : lists) {
    // Emptying the folder makes the next call record itself as 000 again, which the checks below
    // rely on.
    std::filesystem::remove_all(calls.path());
    std::filesystem::create_directory(calls.path());
    const auto run = runDriver(list, {{"VIROVE_REAL_FFMPEG", fakePath("fake-ffmpeg")},
                                      {"FAKE_CALLS_DIR", calls.path()},
                                      {"FAKE_FFMPEG_STDOUT", "out"},
                                      {"FAKE_FFMPEG_STDERR", "err"},
                                      {"FAKE_FFMPEG_EXIT", "3"}});
    // Status 3 and the exact texts show that on this path the driver returns ffmpeg's own result
    // and prints nothing of its own.
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.out, "out");
    EXPECT_EQ(run.err, "err");
    // A record starts with the program's own path, followed by its arguments.
    std::vector<std::string> expected{fakePath("fake-ffmpeg")};
    expected.insert(expected.end(), list.begin(), list.end());
    const std::string record = calls.file("000");
    ASSERT_TRUE(testing::fileExists(record));
    EXPECT_EQ(testing::splitNulTerminated(readFile(record)), expected);
    // A second record would mean an extra call, such as a request for the encoder list, before the
    // arguments were passed on.
    EXPECT_FALSE(testing::fileExists(calls.file("001")));
  }
}

TEST(DriverE2E, BitratesAndLengthsThatCannotBeMetAreRefused) {
  TempDir calls;
  // "+InfK" and "NaNK" are texts that a floating-point parser accepts, so the driver has to reject
  // them by value; "1e300K" is finite and fails on the upper limit instead. In the "-1365K" row
  // both values are bad and the message names the bitrate, which is therefore checked before the
  // length.
  const struct {
    std::string bitrate;
    std::string length;
    std::string message;
  } cases[] = {
      {"0K", "60.000000",
       "the bitrate \"0K\" is not a positive number of kilobits per second (\"<number>K\")"},
      {"-1365K", "-60.000000",
       "the bitrate \"-1365K\" is not a positive number of kilobits per second (\"<number>K\")"},
      {"+InfK", "0.000000",
       "the bitrate \"+InfK\" is not a positive number of kilobits per second (\"<number>K\")"},
      {"NaNK", "0.000000",
       "the bitrate \"NaNK\" is not a positive number of kilobits per second (\"<number>K\")"},
      {"1e300K", "1.000000", "the bitrate \"1e300K\" is beyond 1e9K"},
      {"136K", "-60.000000", "the clip length \"-60.000000\" is not a positive number of seconds"},
      {"136K", "garbage", "the clip length \"garbage\" is not a positive number of seconds"},
  };
  for (const auto& c : cases) {
    const auto run =
        runDriver(testing::driverClipArgs("in.mp4", calls.file("out.mp4"), c.bitrate, c.length),
                  {{"VIROVE_REAL_FFMPEG", fakePath("fake-ffmpeg")}, {"FAKE_CALLS_DIR", calls.path()}});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "virove-ffmpeg: refusing to encode: " + c.message + "\n");
    // The target lies in the same folder as the records, so an empty folder shows that no output
    // was created either.
    EXPECT_TRUE(std::filesystem::is_empty(calls.path())) << "ffmpeg never ran";
  }
}

TEST(DriverE2E, MissingRealFfmpegIsNamed) {
  TempDir dir;
  // A name without a slash is looked up in PATH, while one with a slash is taken as a path. The
  // second row points PATH at the test's empty folder so that an ffmpeg installed on the machine
  // is not found. The last row matters because a driver that accepted itself as the real ffmpeg
  // would keep starting itself.
  const struct {
    std::map<std::string, std::string> env;
    std::string message;
  } cases[] = {
      {{{"VIROVE_REAL_FFMPEG", "/nowhere/ffmpeg"}},
       "virove-ffmpeg: cannot find the real ffmpeg /nowhere/ffmpeg (from VIROVE_REAL_FFMPEG): no such file "
       "or "
       "directory\n"},
      {{{"VIROVE_REAL_FFMPEG", "\x01"}, {"PATH", dir.path()}},
       "virove-ffmpeg: cannot find the real ffmpeg: no \"ffmpeg\" in PATH (VIROVE_REAL_FFMPEG is not set)\n"},
      {{{"VIROVE_REAL_FFMPEG", "no-such-ffmpeg"}},
       "virove-ffmpeg: cannot find the real ffmpeg: no \"no-such-ffmpeg\" in PATH (from "
       "VIROVE_REAL_FFMPEG)\n"},
      {{{"VIROVE_REAL_FFMPEG", dir.path()}},
       "virove-ffmpeg: the real ffmpeg " + dir.path() +
           " (from VIROVE_REAL_FFMPEG) is not an executable file\n"},
      {{{"VIROVE_REAL_FFMPEG", kDriver}},
       "virove-ffmpeg: the real ffmpeg " + kDriver +
           " (from VIROVE_REAL_FFMPEG) is this driver itself; set VIROVE_REAL_FFMPEG to the real one\n"},
  };
  for (const auto& c : cases) {
    // One list the driver handles itself and one it passes through: both must fail with the same
    // message, so the check comes before the two paths part.
    for (const auto& args : {testing::driverClipArgs("in.mp4", dir.file("out.mp4"), "100K", "1.000000"),
                             std::vector<std::string>{"-version"}}) {
      const auto run = runDriver(args, c.env);
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.err, c.message);
    }
  }
}

TEST(DriverE2E, FfmpegFailuresEndTheDriverWithTheCauseLast) {
  TempDir dir;
  const std::string target = dir.write("clip.mp4", "previous clip");
  const std::map<std::string, std::string> failing{
      {"VIROVE_REAL_FFMPEG", fakePath("fake-ffmpeg")},
      {"FAKE_FFMPEG_STDERR", "in.mp4: No such file or directory\n"},
      {"FAKE_FFMPEG_EXIT", "3"}};
  const auto run = runDriver(testing::driverClipArgs("in.mp4", target, "100K", "1.000000"), failing);
  // ffmpeg's own status is passed on, not replaced by 1.
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_TRUE(run.err.ends_with("in.mp4: No such file or directory\n")) << run.err;
  // An ffmpeg that claims success without writing anything.
  const auto silent = runDriver(testing::driverClipArgs("in.mp4", target, "100K", "1.000000"),
                                {{"VIROVE_REAL_FFMPEG", fakePath("fake-ffmpeg")}});
  EXPECT_EQ(silent.exitStatus, 1);
  EXPECT_NE(silent.err.find("virove-ffmpeg: nothing was encoded"), std::string::npos) << silent.err;
  // Covers both runs above, the one where ffmpeg failed and the one where it reported success
  // without a file.
  EXPECT_EQ(readFile(target), "previous clip");
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// ffmpeg's messages about the file it writes name the target the user gave,
// not the driver's private file.
TEST(DriverE2E, FfmpegsMessagesNameTheTarget) {
  TempDir dir;
  // An absolute and a relative target: the message must repeat the name as given, so "clip.mp4" is
  // not to be turned into a full path.
  for (const std::string& target : {dir.file("clip.mp4"), std::string("clip.mp4")}) {
    const auto run =
        runDriver(testing::driverClipArgs("in.mp4", target, "100K", "1.000000"),
                  {{"VIROVE_REAL_FFMPEG", fakePath("fake-ffmpeg")},
                   {"VIROVE_ENCODER", "libx264"},
                   {"FAKE_FFMPEG_STDERR",
                    "[mp4 @ 0x5] Could not write to '@OUTPUT@'\n@OUTPUT@: No space left on device\n"},
                   {"FAKE_FFMPEG_EXIT", "1"}});
    EXPECT_EQ(run.exitStatus, 1);
    // The target must appear in both places, inside quotes and at the start of a line, and the
    // comparison of the whole text rules out a remaining mention of the private file.
    EXPECT_EQ(run.err, "virove-ffmpeg: pass 1/3\n[mp4 @ 0x5] Could not write to '" + target + "'\n" + target +
                           ": No space left on device\n");
  }
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// Starts the driver without waiting for it.
pid_t spawnDriver(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                  const std::string& errFile) {
  std::vector<std::string> argv{kDriver};
  argv.insert(argv.end(), args.begin(), args.end());
  // The extra entries go ahead of the inherited ones. A variable present in both then occurs
  // twice, and glibc's getenv returns the first, so the test's value wins over the caller's
  // environment.
  std::vector<std::string> env(extraEnv);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    env.emplace_back(*entry);
  }
  return testing::startInBackground(argv, std::move(env), errFile);
}

// Starts the driver on a clip into `target` with a stand-in ffmpeg that runs
// until it is stopped, and waits until that ffmpeg has started. Returns the
// driver's pid and the stand-in's, or -1 for the driver when it did not start.
std::pair<pid_t, pid_t> startSlowDriver(const TempDir& dir, const std::string& target) {
  // This file is the sign that ffmpeg is running. Signalling the driver before it appears could
  // hit it before there was a child to stop.
  const std::string pidFile = dir.file("ffmpeg.pid");
  const pid_t driver = spawnDriver(
      testing::driverClipArgs("in.mp4", target, "100K", "1.000000"),
      {"VIROVE_REAL_FFMPEG=" + fakePath("slow-ffmpeg"), "FAKE_PID_FILE=" + pidFile}, dir.file("stderr"));
  // Looks every 20 ms for at most 20 s, on a clock that does not jump when the system time is set.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (driver > 0 && !testing::fileExists(pidFile) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (driver <= 0 || !testing::fileExists(pidFile)) {
    return {-1, -1};
  }
  return {driver, std::stoi(readFile(pidFile))};
}

TEST(DriverE2E, SignalsStopFfmpegAndLeaveThePreviousClip) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    TempDir dir;
    const std::string target = dir.write("clip.mp4", "previous clip");
    const auto [driver, ffmpeg] = startSlowDriver(dir, target);
    // This must stop the test before the kill below: kill with pid -1 would signal every process
    // the user is allowed to signal.
    ASSERT_GT(driver, 0) << readFile(dir.file("stderr"));
    ASSERT_EQ(::kill(driver, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(driver, &status, 0), driver);
    // The driver has to catch the signal and exit by itself; ending from the signal directly would
    // make WIFEXITED false.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal;
    // The shell convention for an end by signal: SIGTERM, 15 on Linux, gives 143, and SIGINT, 2,
    // gives 130.
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    // Signal 0 sends nothing and just tests whether the pid exists. A process that has ended but
    // was not waited for still counts as existing, so this also requires that ffmpeg was reaped.
    EXPECT_NE(::kill(ffmpeg, 0), 0) << "ffmpeg ended with the driver";
    EXPECT_EQ(readFile(target), "previous clip");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
  }
}

TEST(DriverE2E, AFolderLeftByAKilledDriverIsRemovedByTheNextRun) {
  TempDir dir;
  const pid_t driver = startSlowDriver(dir, dir.file("clip.mp4")).first;
  ASSERT_GT(driver, 0) << readFile(dir.file("stderr"));
  ASSERT_EQ(::kill(driver, SIGKILL), 0);
  // Ended but not waited for until the next run is over, as a killed driver
  // whose parent went with it stays under an init that reaps late or never.
  siginfo_t ended{};
  // Blocks until the SIGKILL has taken effect, while WNOWAIT leaves the process waitable. Its pid
  // therefore still exists during the next run, which must nevertheless treat the owner as gone.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(driver), &ended, WEXITED | WNOWAIT), 0);
  const std::vector<std::string> abandoned = leftovers(dir.path());
  ASSERT_EQ(abandoned.size(), 1u) << "a SIGKILL leaves the driver no time to clean up";

  // Folders that are not abandoned, or not known to be: one whose lock is
  // held, one whose owner is alive, one of another host, one without a lock.
  char host[256] = {};
  // Passing one byte less than the array holds leaves the final zero in place, so the name is
  // terminated even if it was cut short.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  // The text of a lock file is the host name, a space, the pid and a newline; this one names the
  // test process, which is alive throughout.
  const std::string mine = std::string(host) + " " + std::to_string(::getpid()) + "\n";
  for (const auto& [name, owner] :
       std::vector<std::pair<std::string, std::string>>{{".virove-ffmpeg-held01", mine},
                                                        {".virove-ffmpeg-alive1", mine},
                                                        {".virove-ffmpeg-other1", "another-host 1\n"},
                                                        {".virove-ffmpeg-nolock", ""}}) {
    std::filesystem::create_directory(dir.file(name));
    dir.write(name + "/encode-1.mp4", "partial");
    // An empty owner means that the folder gets no lock file at all, not an empty one.
    if (!owner.empty()) {
      dir.write(name + "/owner.lock", owner);
    }
  }
  // The lock lasts as long as this descriptor is open, so it is closed after the driver has run.
  // O_CLOEXEC keeps the driver from inheriting it; the driver's own open of the file then meets a
  // lock held by someone else.
  const int held = ::open(dir.file(".virove-ffmpeg-held01/owner.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  // The next run must succeed, so it gets a real video and the real ffmpeg.
  const std::string input = dir.file("in.mp4");
  ASSERT_EQ(testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc=size=64x48:rate=5", "-t", "1", "-y", input})
                .exitStatus,
            0);
  // The still goes into the same folder as the abandoned one, which is where the driver is
  // expected to look, and a run for a still must clean up after a killed clip run too.
  const auto run = runDriver(testing::driverStillArgs(input, dir.file("still.png"), "0:0.000000"));
  ::close(held);
  int status = 0;
  // Reaps the killed driver now that the run is over, and before the status check below, which
  // would leave the test early on failure.
  ASSERT_EQ(::waitpid(driver, &status, 0), driver);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("virove-ffmpeg: note: removed " + dir.path() + "/" + abandoned[0] +
                         ", left by a run that was killed"),
            std::string::npos)
      << run.err;
  std::vector<std::string> left = leftovers(dir.path());
  // Directory order is unspecified, so the names are sorted before being compared with a fixed
  // list. The abandoned folder must be missing from it and the four others still present.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".virove-ffmpeg-alive1", ".virove-ffmpeg-held01",
                                            ".virove-ffmpeg-nolock", ".virove-ffmpeg-other1"}));
}

}  // namespace
}  // namespace virove
