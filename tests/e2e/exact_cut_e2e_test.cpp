// Cuts that start where asked on every container: a transport stream with
// sparse keyframes and the corpus dashcam recording through virove and
// virove-ffmpeg with Debian's ffmpeg, checked against frames taken with an
// exact (decode-from-the-start) seek; indexed MP4 keeps its argument list.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "encoder/clip_list.h"
#include "encoder/encode_args.h"
#include "encoder/encoder_choice.h"
#include "encoder/size_plan.h"
#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using testing::TempDir;

constexpr const char* kForcedStart = "-force-start-timestamp=1570248202";  // 2019-10-05 04:03:22 UTC

// The clock and signature drawn with the clock text written literally, as
// virove's filter draws them.
std::string referenceFilter(TempDir& dir, const std::string& rate, const std::string& clockText) {
  const std::string textFile = dir.write("clock.txt", clockText);
  return "drawtext=expansion=none: textfile=" + textFile + ": r=" + rate +
         ": x=(w-1.1*tw): y=h-(1.5*lh): fontcolor=orange: fontsize=(h/30), "
         "drawtext=text='by ZOBRIK': r=" +
         rate + ": x=(w-tw)-2: y=3: fontcolor=gray@0.4: fontsize=40";
}

// The frame at `seconds` in, found by decoding from the start (ffmpeg's
// output seek, exact on every container), with `filter` applied.
std::string exactFrame(TempDir& dir, const std::string& video, const std::string& seconds,
                       const std::string& filter) {
  const std::string target = dir.file("exact.png");
  const auto run = testing::runProgram(
      {"/usr/bin/ffmpeg", "-v", "error", "-i", video, "-ss", seconds, "-vf", filter, "-vframes", "1", "-y", target});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return testing::rgbFrame(target);
}

testing::ProgramRun virove(std::vector<std::string> args) {
  args.insert(args.begin(), {"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter, kForcedStart});
  return testing::runVirove(args, {{"TZ", "UTC"}});
}

// 12 seconds at 30 fps with keyframes 8 seconds apart (and B-frames), with
// audio that starts before the picture, as a transport stream.
class SparseKeyframesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const auto run = testing::runProgram(
        {"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-f", "lavfi",
         "-i", "sine=frequency=440", "-t", "12", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-g",
         "240", "-keyint_min", "240", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-y",
         source()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string source() { return dir_->file("sparse keyframes.ts"); }
  static TempDir* dir_;
  TempDir out;
};

TempDir* SparseKeyframesTest::dir_ = nullptr;

TEST_F(SparseKeyframesTest, StillBetweenKeyframesIsTheFrameAtTheInstant) {
  const std::string still = out.file("still.png");
  const auto run = virove({"-screenshot", "-input", source(), "-target", still, "-cut-from", "0:5.000000"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string frame = testing::rgbFrame(still);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame, exactFrame(out, source(), "5", referenceFilter(out, "30/1", "2019-10-05 04:03:27")));
  EXPECT_NE(frame, exactFrame(out, source(), "5", referenceFilter(out, "30/1", "2019-10-05 04:03:28")));
  EXPECT_NE(frame, exactFrame(out, source(), "5.033333", referenceFilter(out, "30/1", "2019-10-05 04:03:27")));
}

TEST_F(SparseKeyframesTest, ClipBetweenKeyframesStartsAtTheInstantAndRunsItsLength) {
  const struct {
    const char* from;
    const char* to;
    const char* at;  // cut-from in seconds
    double length;
    const char* clock;
    const char* clockPlusOne;
  } cases[] = {
      // 3.33 s after the keyframe at 0, 3.33 s before the one at 8.33.
      {"0:5.000000", "0:7.000000", "5", 2.0, "2019-10-05 04:03:27", "2019-10-05 04:03:28"},
      // From the start, where the sound begins before the picture.
      {"0:0.000000", "0:2.000000", "0", 2.0, "2019-10-05 04:03:22", "2019-10-05 04:03:23"},
      // After the last keyframe (8.33), to the end of the input.
      {"0:10.500000", "0:12.000000", "10.5", 1.5, "2019-10-05 04:03:32", "2019-10-05 04:03:33"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    const std::string clip = out.file("clip.mp4");
    const auto run = virove({"-input", source(), "-target", clip, "-cut-from", c.from, "-cut-to", c.to, "-size",
                             "0.5"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto info = testing::probeMedia(clip);
    EXPECT_NEAR(info.duration, c.length, 1.0 / 30 + 1e-3);
    const std::string first = testing::rgbFrame(clip);
    ASSERT_FALSE(first.empty());
    // The picture: the source frame at cut-from, not one next to it.
    const double atCut = testing::psnr(first, exactFrame(out, source(), c.at, referenceFilter(out, "30/1", c.clock)));
    EXPECT_GT(atCut, 30) << "the first frame is the source frame at cut-from";
    const std::string next = std::to_string(std::stod(c.at) + 1.0 / 30);
    EXPECT_LT(testing::psnr(first, exactFrame(out, source(), next, referenceFilter(out, "30/1", c.clock))),
              atCut - 6);
    // The clock: closer to the expected text than to one second later.
    const int clockX = 160;
    const int clockY = 240 - 24;
    const double expected = testing::regionDifference(
        first, exactFrame(out, source(), c.at, referenceFilter(out, "30/1", c.clock)), 320, clockX, clockY, 160, 24);
    const double offByOne = testing::regionDifference(
        first, exactFrame(out, source(), c.at, referenceFilter(out, "30/1", c.clockPlusOne)), 320, clockX, clockY,
        160, 24);
    EXPECT_LT(expected * 2, offByOne);
  }
}

TEST_F(SparseKeyframesTest, ACutPastTheEndStillEncodesNothing) {
  const std::string clip = out.file("clip.mp4");
  const std::string still = out.file("still.png");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-input", source(), "-target", clip, "-cut-from", "0:30.000000", "-cut-to", "0:35.000000", "-size",
            "0.5"},
           {"-screenshot", "-input", source(), "-target", still, "-cut-from", "0:12.500000"}}) {
    const auto run = virove(args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("virove-ffmpeg: nothing was encoded: the cut holds no frame"), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(clip));
    EXPECT_FALSE(std::filesystem::exists(still));
  }
}

// The corpus dashcam recording: 2 s, one keyframe at its start, its first
// timestamp 1.47 s in.
TEST_F(SparseKeyframesTest, AFailedSeekCheckCutsFromTheStartWithANote) {
  // ffprobe missing, failing, silent or killed: ffmpeg's own seek would land
  // on the keyframe at 8.33 s, past the end of a cut from 5 s to 7 s, and
  // encode nothing; the cut decoded from the start holds its two seconds.
  const std::string failing = out.write("failing", "#!/bin/bash\necho 'broken probe' >&2\nexit 1\n", true);
  const std::string silent = out.write("silent", "#!/bin/bash\nexit 0\n", true);
  const std::string killed = out.write("killed", "#!/bin/bash\nkill -KILL $$\n", true);
  const struct {
    std::string ffprobe;
    std::string cause;
  } cases[] = {
      {"/nowhere/ffprobe", "no ffprobe at /nowhere/ffprobe (from VIROVE_REAL_FFPROBE)"},
      {failing, "ffprobe ended with exit status 1 (broken probe)"},
      {silent, "ffprobe listed no video stream"},
      {killed, "ffprobe ended with signal: killed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ffprobe);
    const std::string clip = out.file("clip.mp4");
    std::vector<std::string> argv{testing::kAdapter};
    const auto list = testing::clipEncodeArgs({"0:5.000000", source(), "null", "200K", "2.000000", clip});
    argv.insert(argv.end(), list.begin(), list.end());
    const auto run = testing::runProgram(argv, {{"VIROVE_REAL_FFMPEG", "/usr/bin/ffmpeg"},
                                                {"VIROVE_REAL_FFPROBE", c.ffprobe},
                                                {"VIROVE_ENCODER", "libx264"}});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(testing::lines(run.err).front(),
              "virove-ffmpeg: note: cannot check where the seek lands: " + c.cause +
                  "; decoding from the start of the input to cut exactly");
    EXPECT_EQ(run.err.find("nothing was encoded"), std::string::npos) << run.err;
    EXPECT_NEAR(testing::probeMedia(clip).duration, 2.0, 1.0 / 30 + 1e-3);
    const std::string first = testing::rgbFrame(clip);
    EXPECT_GT(testing::psnr(first, exactFrame(out, source(), "5", "null")), 30)
        << "the first frame is the one at 5 s";
  }
}

TEST(DashcamE2E, StillsAndClipsInsideTheRecording) {
  TempDir out;
  const std::string video = testing::corpusPath("dashcam.ts");
  for (const auto& [at, seconds, clock] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"0:0.500000", "0.5", "2019-10-05 04:03:22"}, {"0:1.000000", "1", "2019-10-05 04:03:23"}}) {
    SCOPED_TRACE(at);
    const std::string still = out.file("still.png");
    const auto shot = virove({"-screenshot", "-input", video, "-target", still, "-cut-from", at});
    ASSERT_EQ(shot.exitStatus, 0) << shot.err;
    EXPECT_EQ(testing::rgbFrame(still), exactFrame(out, video, seconds, referenceFilter(out, "30/1", clock)));

    const std::string clip = out.file("clip.mp4");
    const auto run = virove({"-input", video, "-target", clip, "-cut-from", at, "-cut-to", "0:1.500000", "-size",
                             "0.05"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NEAR(testing::probeMedia(clip).duration, 1.5 - std::stod(seconds), 1.0 / 30 + 1e-3);
  }
}

// The argument lists ffmpeg gets from the driver, recorded by a stand-in.
std::vector<std::string> recordedEncode(TempDir& calls, const std::vector<std::string>& list) {
  std::vector<std::string> argv{testing::kAdapter};
  argv.insert(argv.end(), list.begin(), list.end());
  const auto run = testing::runProgram(argv, {{"VIROVE_REAL_FFMPEG", testing::fakePath("fake-ffmpeg")},
                                              {"VIROVE_ENCODER", "libx264"},
                                              {"FAKE_CALLS_DIR", calls.path()},
                                              {"FAKE_FFMPEG_WRITE", "clip"}});
  EXPECT_NE(run.exitStatus, -1) << run.err;
  return testing::splitNulTerminated(testing::readFile(calls.file("000")));
}

TEST(ExactCutE2E, IndexedMp4KeepsItsArgumentListAndATransportStreamIsRewritten) {
  TempDir dir;
  const std::string mp4 = dir.file("in.mp4");
  const std::string ts = dir.file("in.ts");
  testing::makeVideo(mp4, 10, {"-g", "240"});
  ASSERT_EQ(testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", mp4, "-c", "copy", "-y", ts}).exitStatus,
            0);
  const TranscodeList list{"0:5.000000", mp4, "drawtext=text='x'", "100K", "2.000000", dir.file("out.mp4")};
  const std::vector<std::string> clipArgs =
      testing::clipEncodeArgs({list.seek, list.input, list.filter, list.bitrate, list.length, list.output});
  TempDir calls;
  const std::vector<std::string> got = recordedEncode(calls, clipArgs);
  ASSERT_GT(got.size(), 4u);
  const std::string output = got[got.size() - 1];
  const auto passLogFlag = std::find(got.begin(), got.end(), "-passlogfile");
  ASSERT_TRUE(passLogFlag != got.end() && passLogFlag + 1 != got.end());
  const std::string passLog = *(passLogFlag + 1);
  const EncodeStep first =
      nextEncode(SizeTarget{nominalBytes(100, 2), 100, true, lengthSeconds(list.length).value() < kShortClipSeconds},
                 {})
          .value();
  EXPECT_EQ(got, transcodeEncodeArgs(testing::fakePath("fake-ffmpeg"), list, encoderNamed("libx264"), first,
                                     {output, passLog}, first.kbps == 100));

  std::vector<std::string> tsArgs = clipArgs;
  tsArgs[3] = ts;
  TempDir tsCalls;
  const std::vector<std::string> rewritten = recordedEncode(tsCalls, tsArgs);
  ASSERT_GT(rewritten.size(), 13u);
  EXPECT_EQ(rewritten[7], "-ss");
  EXPECT_EQ(rewritten[8], "0.000000") << "the keyframe at the start is the one before 5 s";
  EXPECT_EQ(rewritten[13], "-vf");
  EXPECT_EQ(rewritten[14], "trim=start=4.999998:end=7.000000, setpts=PTS-5.000000/TB, drawtext=text='x'");
}

TEST(ExactCutE2E, WithoutFfprobeTheCutIsDecodedFromTheStartAndTheDriverSaysSo) {
  TempDir dir;
  const std::string ts = dir.file("in.ts");
  testing::makeVideo(ts, 1);
  TempDir calls;
  const auto run = testing::runProgram(
      {testing::kAdapter, "-ss", "0:0.500000", "-i", ts, "-vf", "null", "-vframes", "1", "-y", dir.file("a.png")},
      {{"VIROVE_REAL_FFMPEG", testing::fakePath("fake-ffmpeg")},
       {"VIROVE_REAL_FFPROBE", "/nowhere/ffprobe"},
       {"FAKE_CALLS_DIR", calls.path()},
       {"FAKE_FFMPEG_WRITE", "png"}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(testing::lines(run.err).front(),
            "virove-ffmpeg: note: cannot check where the seek lands: no ffprobe at /nowhere/ffprobe (from "
            "VIROVE_REAL_FFPROBE); decoding from the start of the input to cut exactly");
  const auto got = testing::splitNulTerminated(testing::readFile(calls.file("000")));
  ASSERT_GT(got.size(), 8u);
  EXPECT_EQ(got[7], "-ss");
  EXPECT_EQ(got[8], "0.000000");
  const auto filter = std::find(got.begin(), got.end(), "-vf");
  ASSERT_TRUE(filter != got.end() && filter + 1 != got.end());
  EXPECT_EQ(*(filter + 1), "trim=start=0.499998, setpts=PTS-0.500000/TB, null");
}

// A seek of 0 lands on the input's first packet, where decoding starts
// whatever the seek: ffprobe is not asked.
TEST(ExactCutE2E, OnlyASeekPastTheStartIsProbed) {
  TempDir dir;
  const std::string mp4 = dir.file("in.mp4");
  testing::makeVideo(mp4, 2);
  const struct {
    const char* seek;
    bool probed;
  } cases[] = {{"0:0.000000", false}, {"0", false}, {"0:0.500000", true}};
  for (const auto& c : cases) {
    TempDir calls;
    const auto run = testing::runProgram(
        {testing::kAdapter, "-ss", c.seek, "-i", mp4, "-vf", "null", "-vframes", "1", "-y",
         dir.file("a.png")},
        {{"VIROVE_REAL_FFPROBE", testing::fakePath("fake-ffprobe")}, {"FAKE_CALLS_DIR", calls.path()}});
    EXPECT_EQ(run.exitStatus, 0) << c.seek << "\n" << run.err;
    EXPECT_EQ(!std::filesystem::is_empty(calls.path()), c.probed) << c.seek;
  }
}

// Two recordings joined end to end, as some dashcams store a trip: the
// second one's timestamps start again where the first one's did. ffmpeg reads
// them as one continuous timeline; a still in the second half is the frame at
// that instant of it.
TEST(ExactCutE2E, JoinedRecordingsAreCutOnTheirContinuousTimeline) {
  TempDir dir;
  std::string joined;
  for (const char* source : {"testsrc2=size=160x120:rate=30", "testsrc=size=160x120:rate=30"}) {
    const std::string part = dir.file("part.ts");
    ASSERT_EQ(testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", source, "-t", "6", "-c:v",
                                   "libx264", "-preset", "ultrafast", "-g", "60", "-y", part})
                  .exitStatus,
              0);
    joined += testing::readFile(part);
  }
  const std::string video = dir.write("joined.ts", joined);
  for (const char* at : {"0:4.000000", "0:9.000000"}) {
    SCOPED_TRACE(at);
    const std::string still = dir.file("still.png");
    const auto run = testing::runProgram(
        {testing::kAdapter, "-ss", at, "-i", video, "-vf", "null", "-vframes", "1", "-y", still});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(testing::rgbFrame(still), exactFrame(dir, video, std::string(at).substr(2), "null"));
  }
}

}  // namespace
}  // namespace virove
