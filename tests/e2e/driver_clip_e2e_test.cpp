// What virove-ffmpeg makes of a clip against Debian's ffmpeg: a picture every
// player takes, the same bytes on every run, the whole size spent on a clip
// the input's end cuts short, and a size too small refused before it encodes.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using testing::readFile;
using testing::runDriver;
using testing::runProgram;
using testing::TempDir;

const std::map<std::string, std::string> kLibx264{{"VIROVE_ENCODER", "libx264"}};

void makeSource(const std::vector<std::string>& args) {
  const auto run = runProgram(testing::withArgs({"/usr/bin/ffmpeg", "-v", "error", "-y"}, args));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
}

// ffprobe's word on the first video stream: "pix_fmt=yuv420p|profile=High|...".
std::map<std::string, std::string> videoStream(const std::string& path) {
  const auto run =
      runProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                  "stream=codec_name,profile,pix_fmt,color_range,width,height", "-of", "default=nw=1", path});
  std::map<std::string, std::string> fields;
  for (const std::string& line : testing::lines(run.out)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return fields;
}

bool playsEverywhere(const std::map<std::string, std::string>& stream) {
  const std::string& format = stream.at("pix_fmt");
  const std::string& profile = stream.at("profile");
  return (format == "yuv420p" || format == "yuvj420p") &&
         (profile == "High" || profile == "Main" || profile == "Constrained Baseline" ||
          profile == "Baseline");
}

// Dark footage: a picture read in the wrong range (full as limited, or the
// other way) is visibly darker or lighter, which the comparison with the
// source's first frame shows.
constexpr const char* kDark = "testsrc2=size=160x120:rate=30:duration=1,lutrgb=r=val/4:g=val/4:b=val/4";

class EightBitClipTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(EightBitClipTest, EverySourceGivesAnEightBitFourTwoZeroClipThatLooksTheSame) {
  const struct {
    const char* name;
    std::vector<std::string> make;  // ffmpeg's arguments after the lavfi input
  } sources[] = {
      {"10-bit.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p10le"}},
      {"4-2-2 mjpeg.avi", {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-q:v", "3"}},
      {"full range.mp4", {"-vf", "scale=out_range=pc,format=yuvj420p", "-c:v", "libx264"}},
      {"full range 4-2-0.webm",
       {"-vf", "scale=out_range=pc,format=yuv420p", "-c:v", "libvpx-vp9", "-color_range", "pc", "-b:v",
        "1M"}},
      {"4-4-4.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv444p"}},
  };
  for (const auto& source : sources) {
    const std::string input = dir.file(source.name);
    makeSource(testing::withArgs({"-f", "lavfi", "-i", kDark}, testing::withArgs(source.make, {input})));
    const std::string target = dir.file(std::string(source.name) + ".clip.mp4");
    const auto run = runDriver(testing::driverClipArgs(input, target, "400K", "1.000000"), kLibx264);
    ASSERT_EQ(run.exitStatus, 0) << source.name << run.err;
    const auto stream = videoStream(target);
    EXPECT_TRUE(playsEverywhere(stream))
        << source.name << ": " << stream.at("pix_fmt") << " " << stream.at("profile");
    // A full-range picture says so (and reads back as yuvj420p); one
    // converted to the limited range carries no flag (H.264's default) or
    // says "tv".
    EXPECT_EQ(stream.at("color_range") == "pc", stream.at("pix_fmt") == "yuvj420p") << source.name;
    EXPECT_GT(testing::psnr(testing::rgbFrame(input), testing::rgbFrame(target)), 33) << source.name;
  }
}

// A portrait phone recording (a rotation in its metadata) stays portrait.
TEST_F(EightBitClipTest, ARotatedSourceKeepsItsTurn) {
  const std::string input = testing::corpusPath("phone-android-rotated.mp4");
  const std::string target = dir.file("rotated.mp4");
  const auto run = runDriver(testing::driverClipArgs(input, target, "300K", "1.000000"), kLibx264);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto stream = videoStream(target);
  EXPECT_TRUE(playsEverywhere(stream)) << stream.at("pix_fmt") << " " << stream.at("profile");
  EXPECT_EQ(stream.at("width"), "180");
  EXPECT_EQ(stream.at("height"), "320");
  EXPECT_GT(testing::psnr(testing::rgbFrame(input), testing::rgbFrame(target)), 30);
}

// A camera's MJPEG in 4:2:2 at full range, and a still written with H.264.
TEST_F(EightBitClipTest, ACameraRecordingAndAnH264Still) {
  const std::string camera = testing::corpusPath("movie.avi");
  const std::string clip = dir.file("camera.mp4");
  ASSERT_EQ(runDriver(testing::driverClipArgs(camera, clip, "300K", "2.000000"), kLibx264).exitStatus, 0);
  EXPECT_TRUE(playsEverywhere(videoStream(clip)));
  EXPECT_GT(testing::psnr(testing::rgbFrame(camera), testing::rgbFrame(clip)), 30);

  const std::string tenBit = dir.file("10-bit.mkv");
  makeSource({"-f", "lavfi", "-i", kDark, "-c:v", "libx264", "-pix_fmt", "yuv422p10le", tenBit});
  const std::string still = dir.file("still.mp4");
  const auto run =
      runDriver({"-ss", "0:0.500000", "-i", tenBit, "-vf", "null", "-vframes", "1", "-y", still});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(playsEverywhere(videoStream(still)));
  // A still in a format without H.264 keeps what its encoder makes.
  const std::string png = dir.file("still.png");
  ASSERT_EQ(
      runDriver({"-ss", "0:0.500000", "-i", tenBit, "-vf", "null", "-vframes", "1", "-y", png}).exitStatus,
      0);
  EXPECT_EQ(videoStream(png).at("pix_fmt"), "rgb48be");
}

// Six seconds, three of them still (the first encode's spending capped over
// the clip so far, the encode that differed between runs), and four seconds
// that take a second pass: each run gives the same bytes.
TEST(ReproducibleClipE2E, TwoRunsGiveTheSameBytes) {
  TempDir dir;
  const std::string capped = dir.file("still then busy.mkv");
  makeSource({"-filter_complex",
              "mandelbrot=size=320x180:rate=30,trim=end_frame=1,loop=loop=89:size=1,setpts=N/30/TB[s];"
              "mandelbrot=size=320x180:rate=30,trim=duration=3[m];[s][m]concat=n=2:v=1:a=0",
              "-t", "6", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "8", capped});
  const std::string passes = dir.file("short.mkv");
  makeSource({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30,noise=alls=30:allf=t", "-t", "3", "-c:v",
              "libx264", "-preset", "ultrafast", "-crf", "8", passes});
  const struct {
    std::string input;
    std::string bitrate;
    std::string length;
  } cases[] = {{capped, "200K", "6.000000"}, {passes, "150K", "3.000000"}};
  for (const auto& c : cases) {
    std::vector<std::string> clips;
    for (const char* name : {"first.mp4", "second.mp4"}) {
      clips.push_back(dir.file(name));
      const auto run =
          runDriver(testing::driverClipArgs(c.input, clips.back(), c.bitrate, c.length), kLibx264);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
    }
    const std::string first = readFile(clips[0]);
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == readFile(clips[1]))
        << c.input << ": " << first.size() << " and " << readFile(clips[1]).size() << " bytes";
  }
}

// 5 s of footage, 15 s asked: the clip has the size of the request to spend
// on what exists, from the start or from a cut, in MP4 and in MPEG-TS.
TEST(ClipPastTheEndE2E, SpendsTheWholeSizeOnWhatExists) {
  TempDir dir;
  const std::string mp4 = dir.file("five seconds.mp4");
  const std::string ts = dir.file("five seconds.ts");
  for (const std::string& path : {mp4, ts}) {
    makeSource({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30,noise=alls=25:allf=t", "-t", "5", "-c:v",
                "libx264", "-preset", "ultrafast", "-crf", "12", path});
  }
  constexpr long long kNominal = 150 * 1000 * 15 / 8;  // 150K over 15 s
  const struct {
    std::string input;
    std::string seek;
  } cases[] = {{mp4, "0:0.000000"}, {mp4, "0:1.000000"}, {ts, "0:1.000000"}};
  for (const auto& c : cases) {
    const std::string target = dir.file("clip.mp4");
    const auto run =
        runDriver(testing::driverClipArgs(c.input, target, "150K", "15.000000", c.seek), kLibx264);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto info = testing::probeMedia(target);
    const std::string what = c.input + " from " + c.seek;
    EXPECT_LE(info.size, kNominal) << what;
    EXPECT_GE(info.size, kNominal * 9 / 10) << what << ": " << run.err;
  }
}

// 8K over 10 s allows 10,000 bytes; 300 frames of 1280x720 take at least
// 13,620 with libx264 whatever they show: refused before any encode. 20K is
// enough for a picture that never changes.
TEST(TooSmallE2E, ASizeNoClipFitsIsRefusedBeforeAnyEncode) {
  TempDir dir;
  const std::string input = dir.file("still 720p.mp4");
  makeSource({"-f", "lavfi", "-i", "color=c=gray:size=1280x720:rate=30", "-t", "12", "-c:v", "libx264",
              "-preset", "ultrafast", input});
  const std::string target = dir.file("clip.mp4");
  for (const char* seek : {"0:0.000000", "0:1.000000"}) {
    const auto refused = runDriver(testing::driverClipArgs(input, target, "8K", "10.000000", seek), kLibx264);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(
        refused.err,
        "virove-ffmpeg: refusing to encode: the smallest this clip can take with libx264 is 13620 bytes (11K "
        "over 10.000000 s), more than the 10000 bytes of 8K; it holds 300 frames of 1280x720\n")
        << seek;
    EXPECT_FALSE(testing::fileExists(target));
  }
  EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{}) << "no private folder was made";
  const auto made = runDriver(testing::driverClipArgs(input, target, "20K", "10.000000"), kLibx264);
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_LE(testing::probeMedia(target).size, 20 * 1000 * 10 / 8);
}

// A clip of a few seconds from the start of its input runs no probe: its fast
// first pass's statistics tell its frames and picture, and the size no clip
// fits is refused by them (60 frames of 1280x720 take at least 3,684 bytes;
// 8K over 2 s allows 2,000).
TEST(TooSmallE2E, AShortClipFromTheStartIsRefusedByItsFastFirstPass) {
  TempDir dir;
  const std::string input = dir.file("still 720p.mp4");
  makeSource({"-f", "lavfi", "-i", "color=c=gray:size=1280x720:rate=30", "-t", "3", "-c:v", "libx264",
              "-preset", "ultrafast", input});
  const std::string target = dir.file("clip.mp4");
  const auto refused = runDriver(testing::driverClipArgs(input, target, "8K", "2.000000"), kLibx264);
  EXPECT_EQ(refused.exitStatus, 1);
  // ffmpeg's progress of the fast pass stands between the two lines.
  EXPECT_TRUE(refused.err.starts_with("virove-ffmpeg: pass 1/3\n")) << refused.err;
  EXPECT_TRUE(refused.err.ends_with(
      "\nvirove-ffmpeg: refusing to encode: the smallest this clip can take with libx264 is 3684 bytes (15K "
      "over 2.000000 s), more than the 2000 bytes of 8K; it holds 60 frames of 1280x720\n"))
      << refused.err;
  EXPECT_FALSE(testing::fileExists(target));
  EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{}) << "the private folder is gone";
  const auto made = runDriver(testing::driverClipArgs(input, target, "20K", "2.000000"), kLibx264);
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_LE(testing::probeMedia(target).size, 20 * 1000 * 2 / 8);
}

}  // namespace
}  // namespace virove
