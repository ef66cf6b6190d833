// A camera's folder as -input, cut by the time on the clock: three
// consecutive recordings, the third without a recording time (named by it)
// and two seconds after the second. A range in one recording is that
// recording's clip as a user would have typed it; a range across recordings
// is one clip whose frames are the ones asked for, each showing its own
// recording's clock, within the size asked for. Debian's ffmpeg and ffprobe;
// a stand-in ffmpeg where argument lists are compared.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/fake_tools.h"
#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::FakeTools;
using testing::TempDir;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kRate = 10;

// The clock, bottom right ("2019-10-05 04:30:02" at a font size of h/30),
// and a stretch of the picture that neither text covers.
constexpr int kClockX = 192;
constexpr int kClockY = 216;
constexpr int kClockWidth = kWidth - kClockX;
constexpr int kClockHeight = kHeight - kClockY;
const char* const kPictureCrop = "crop=200:120:0:60";

// Encoding noise in the clock's region of two encodes of one frame stays
// below this; another second on the clock changes it by far more.
constexpr double kClockNoise = 6;

// 4 s each: 04:30:00 and 04:30:04 UTC in their metadata, 04:30:10 in the
// name of the third, which has no recording time.
const char* const kFirst = "REC_20191005_043000.mp4";
const char* const kSecond = "REC_20191005_043004.mp4";
const char* const kThird = "REC_20191005_043010.mp4";

class FolderCutE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const std::string camera = folder();
    std::filesystem::create_directory(camera);
    const std::string source = fmt::format("testsrc=size={}x{}:rate={}", kWidth, kHeight, kRate);
    testing::makeVideo(camera + "/" + kFirst, 4, {"-metadata", "creation_time=2019-10-05T04:30:00Z"}, source);
    testing::makeVideo(camera + "/" + kSecond, 4, {"-metadata", "creation_time=2019-10-05T04:30:04Z"},
                       source + ",hue=s=0");
    testing::makeVideo(camera + "/" + kThird, 4, {}, source + ",negate");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string folder() { return dir_->file("dashcam"); }
  static std::string recording(const char* name) { return folder() + "/" + name; }

  // virove through virove-ffmpeg and Debian's ffmpeg, the clock in UTC.
  static testing::ProgramRun virove(std::vector<std::string> args) {
    args.insert(args.begin(), {"-bin-ffprobe", "/usr/bin/ffprobe", "-bin-ffmpeg", testing::kAdapter});
    return testing::runVirove(args, {{"TZ", "UTC"}, {"VIROVE_REAL_FFMPEG", "/usr/bin/ffmpeg"}});
  }

  // A clip of the folder from `from` to `to` (dates and times), checked made.
  std::string clip(const std::string& name, const std::string& from, const std::string& to, const char* size) {
    const std::string target = out.file(name);
    const auto run = virove({"-input", folder(), "-target", target, "-cut-from", from, "-cut-to", to, "-size", size});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return target;
  }

  // The ffmpeg argument lists of a run of virove with a stand-in ffmpeg.
  static std::vector<std::vector<std::string>> encodes(std::vector<std::string> args, testing::ProgramRun* run = nullptr) {
    FakeTools fakes;
    fakes.env["TZ"] = "UTC";
    fakes.env["FAKE_FFMPEG_WRITE"] = "made";
    args.insert(args.begin(), {"-bin-ffprobe", "/usr/bin/ffprobe", "-bin-ffmpeg", FakeTools::ffmpeg()});
    const testing::ProgramRun ran = testing::runVirove(args, fakes.env);
    if (run != nullptr) {
      *run = ran;
    }
    return fakes.ffmpegCalls();
  }

  static std::string clockRegion(const std::string& video, int frame) {
    return testing::rgbFrameAt(video, frame,
                               fmt::format("crop={}:{}:{}:{}", kClockWidth, kClockHeight, kClockX, kClockY));
  }
  static double clockDifference(const std::string& a, const std::string& b) {
    return testing::regionDifference(a, b, kClockWidth, 0, 0, kClockWidth, kClockHeight);
  }

  static TempDir* dir_;
  TempDir out;
};

TempDir* FolderCutE2E::dir_ = nullptr;

TEST_F(FolderCutE2E, ARangeInOneRecordingIsThatRecordingsClipAsAUserWouldTypeIt) {
  const struct {
    std::vector<std::string> folderArgs;
    std::vector<std::string> typedArgs;
  } cases[] = {
      {{"-cut-from", "2019-10-05T04:30:05", "-cut-to", "2019-10-05T04:30:07.5", "-size", "1"},
       {"-input", recording(kSecond), "-cut-from", "0:01.000000", "-cut-to", "0:03.500000", "-size", "1"}},
      // Without a recording time, the time in the name is the forced start
      // a user would have given.
      {{"-cut-from", "2019-10-05 04:30:10.5", "-cut-to", "2019-10-05 04:30:13", "-size", "1"},
       {"-input", recording(kThird), "-force-start-timestamp", "1570249810", "-cut-from", "0:00.500000", "-cut-to",
        "0:03.000000", "-size", "1"}},
      {{"-screenshot", "-cut-from", "2019-10-05T04:30:01.2"},
       {"-screenshot", "-input", recording(kFirst), "-cut-from", "0:01.200000"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> byFolder{"-input", folder(), "-target", out.file("out.mp4")};
    byFolder.insert(byFolder.end(), c.folderArgs.begin(), c.folderArgs.end());
    std::vector<std::string> typed{"-target", out.file("out.mp4")};
    typed.insert(typed.end(), c.typedArgs.begin(), c.typedArgs.end());
    testing::ProgramRun run;
    const auto got = encodes(byFolder, &run);
    ASSERT_EQ(got.size(), 1u) << run.err;
    EXPECT_EQ(got, encodes(typed)) << c.folderArgs[1];
  }
}

TEST_F(FolderCutE2E, AClipAcrossThreeRecordingsHasTheFramesAskedForEachWithItsOwnClock) {
  // 1.5 s of the first, all 4 s of the second, the gap of 2 s, 1.5 s of the third.
  const std::string joined = clip("joined.mp4", "2019-10-05T04:30:02.5", "2019-10-05T04:30:11.5", "2");
  const int frames = testing::frameCount(joined);
  EXPECT_NEAR(frames, 70, 1);
  EXPECT_NEAR(testing::probeMedia(joined).duration, 7.0, 1.0 / kRate + 1e-3);

  // The first frame is the first recording's frame at 2.5 s.
  const std::string first = testing::rgbFrameAt(joined, 0, kPictureCrop);
  const std::string source = recording(kFirst);
  EXPECT_GT(testing::psnr(first, testing::rgbFrameAt(source, 25, kPictureCrop)), 30);
  EXPECT_GT(testing::psnr(first, testing::rgbFrameAt(source, 25, kPictureCrop)),
            testing::psnr(first, testing::rgbFrameAt(source, 24, kPictureCrop)) + 6);

  // Each recording's frames show the clock a clip of that recording alone
  // shows on them, on both sides of each boundary: 04:30:03.9 | 04:30:04.0,
  // then 04:30:07.9 | 04:30:10.0 (the gap is a jump of the clock).
  const std::string alone1 = clip("first.mp4", "2019-10-05T04:30:02.5", "2019-10-05T04:30:04", "2");
  const std::string alone2 = clip("second.mp4", "2019-10-05T04:30:04", "2019-10-05T04:30:08", "2");
  const std::string alone3 = clip("third.mp4", "2019-10-05T04:30:10", "2019-10-05T04:30:11.5", "2");
  const struct {
    int joinedFrame;
    const std::string* alone;
    int aloneFrame;
  } boundaries[] = {
      {14, &alone1, 14}, {15, &alone2, 0}, {54, &alone2, 39}, {55, &alone3, 0}, {69, &alone3, 14},
  };
  for (const auto& b : boundaries) {
    const std::string region = clockRegion(joined, b.joinedFrame);
    ASSERT_FALSE(region.empty()) << b.joinedFrame;
    EXPECT_LT(clockDifference(region, clockRegion(*b.alone, b.aloneFrame)), kClockNoise) << b.joinedFrame;
  }
  // And the clock does change across each boundary.
  EXPECT_GT(clockDifference(clockRegion(joined, 14), clockRegion(joined, 15)), kClockNoise);
  EXPECT_GT(clockDifference(clockRegion(joined, 54), clockRegion(joined, 55)), kClockNoise);
}

TEST_F(FolderCutE2E, AClipAcrossTwoRecordingsKeepsItsLengthAndSize) {
  // 1 s of the first and 2 s of the second, in a size that needs the size plan.
  const char* const kSize = "0.05";
  const std::string joined = clip("two.mp4", "2019-10-05T04:30:03", "2019-10-05T04:30:06", kSize);
  EXPECT_NEAR(testing::frameCount(joined), 30, 1);
  const long long size = testing::probeMedia(joined).size;
  EXPECT_GT(size, 0);
  EXPECT_LE(size, static_cast<long long>(1'024'000 * 0.05));
  const std::string first = testing::rgbFrameAt(joined, 0, kPictureCrop);
  EXPECT_GT(testing::psnr(first, testing::rgbFrameAt(recording(kFirst), 30, kPictureCrop)),
            testing::psnr(first, testing::rgbFrameAt(recording(kFirst), 31, kPictureCrop)));
}

TEST_F(FolderCutE2E, ABatchRowMayCutTheFolderByTheClock) {
  const std::string list = out.file("clips.csv");
  std::ofstream(list) << "input,cut-from,cut-to,size\n"
                      << folder() << ",2019-10-05T04:30:03,2019-10-05 04:30:06,0.2\n";
  const std::string clips = out.file("clips");
  std::filesystem::create_directory(clips);
  const auto run = virove({"-batch", "-input", list, "-target", clips});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(clips)) {
    made.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].rfind("dashcam_2019-10-05T04h30m03-2019-10-05T04h30m06_0.2MB_", 0), 0u) << made[0];
  EXPECT_NEAR(testing::frameCount(clips + "/" + made[0]), 30, 1);
}

TEST_F(FolderCutE2E, WhatCannotBeCutEndsTheRunBeforeAnyEncode) {
  TempDir empty;
  const struct {
    std::string input;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {folder(),
       {"-force-start-timestamp", "1570249800", "-cut-from", "2019-10-05T04:30:01", "-cut-to",
        "2019-10-05T04:30:03", "-size", "1"},
       folder() + " is a folder of recordings, each with its own time: -force-start-timestamp sets the clock of one "
                  "video"},
      {folder(),
       {"-cut-from", "2019-10-05T04:30:08.2", "-cut-to", "2019-10-05T04:30:09.5", "-size", "1"},
       "the cut from 2019-10-05 04:30:08.2 +0000 UTC to 2019-10-05 04:30:09.5 +0000 UTC falls in a gap between "
       "recordings: " +
           recording(kSecond) + " ends 2019-10-05 04:30:08 +0000 UTC, " + recording(kThird) +
           " starts 2019-10-05 04:30:10 +0000 UTC"},
      {folder(),
       {"-cut-from", "2019-10-05T04:29:58", "-cut-to", "2019-10-05T04:30:03", "-size", "1"},
       "the cut from 2019-10-05 04:29:58 +0000 UTC to 2019-10-05 04:30:03 +0000 UTC is not within the recordings: "
       "they run from 2019-10-05 04:30:00 +0000 UTC (" +
           recording(kFirst) + ") to 2019-10-05 04:30:14 +0000 UTC (" + recording(kThird) + ")"},
      {folder(),
       {"-cut-from", "2019-10-05T04:30:03", "-cut-to", "2019-10-05T04:30:02", "-size", "1"},
       "cut-to (2019-10-05T04:30:02) is not after cut-from (2019-10-05T04:30:03): the clip would be empty"},
      {empty.path(),
       {"-cut-from", "2019-10-05T04:30:01", "-cut-to", "2019-10-05T04:30:03", "-size", "1"},
       "the recordings folder " + empty.path() + " holds no video (no regular file named *.mp4, *.mov, *.ts, ...)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"-input", c.input, "-target", out.file("out.mp4")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::ProgramRun run;
    EXPECT_TRUE(encodes(args, &run).empty()) << run.err;
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    const std::vector<std::string> messages = testing::logMessages(run.err);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), c.line);
    // One line says it.
    const std::vector<std::string> lines = testing::lines(run.err);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("level=error") != std::string::npos; }),
              1)
        << run.err;
  }
}

}  // namespace
}  // namespace virove
