// The burnt-in clock of clips and stills cut at a fraction of a second: each
// frame shows the time it shows in a clip cut from 0. Made through virove and
// virove-ffmpeg with Debian's ffmpeg; the clock's region of the frames is
// compared as gray pixels.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::TempDir;

// 3 seconds at 10 fps of a still gray picture (only the clock changes),
// recorded at 2019-10-05 04:03:22 UTC. In MP4 its time base (1/10240 s)
// holds every cut below exactly, as it holds every frame.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 10;

// The clock, bottom right ("2019-10-05 04:03:22" at a font size of h/30).
constexpr int kClockX = 192;
constexpr int kClockY = 216;
constexpr int kClockWidth = kWidth - kClockX;
constexpr int kClockHeight = kHeight - kClockY;

// Encoding noise in the clock's region of two encodes of the same picture
// stays well below this (a level or two); a digit that differs changes pixels
// by 30 levels of gray or more (orange on gray).
constexpr int kNoise = 8;

class ClockE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    testing::makeVideo(source(), 3, {"-metadata", "creation_time=2019-10-05T04:03:22Z"},
                       "color=c=gray:size=320x240:rate=10");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string source() { return dir_->file("recording.mp4"); }

  static testing::ProgramRun virove(std::vector<std::string> args) {
    args.insert(args.begin(), {"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter, "-input", source()});
    return testing::runVirove(args, {{"TZ", "UTC"}});
  }

  // The clock's region of every frame of a video or image, as gray bytes.
  static std::vector<std::string> clockRegions(const std::string& path) {
    const auto run = testing::runProgram(
        {"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-vf",
         "crop=" + std::to_string(kClockWidth) + ":" + std::to_string(kClockHeight) + ":" +
             std::to_string(kClockX) + ":" + std::to_string(kClockY),
         "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::size_t size = kClockWidth * kClockHeight;
    std::vector<std::string> regions;
    for (std::size_t at = 0; at + size <= run.out.size(); at += size) {
      regions.push_back(run.out.substr(at, size));
    }
    return regions;
  }

  // A clip of the recording from `from` to 2.5 s, its frames' clock regions.
  std::vector<std::string> clip(const std::string& from) {
    const std::string target = out.file("clip.mp4");
    const auto run = virove({"-target", target, "-cut-from", from, "-cut-to", "0:2.500000", "-size", "0.5"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return clockRegions(target);
  }

  // A still at `at`, its clock region.
  std::string still(const std::string& at) {
    const std::string target = out.file("still.png");
    const auto run = virove({"-screenshot", "-target", target, "-cut-from", at});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> regions = clockRegions(target);
    EXPECT_EQ(regions.size(), 1u);
    return regions.empty() ? std::string() : regions.front();
  }

  static TempDir* dir_;
  TempDir out;
};

TempDir* ClockE2E::dir_ = nullptr;

// The largest difference of a pixel between two regions.
int largestDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    return 256;
  }
  int largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    largest = std::max(largest, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
  }
  return largest;
}

TEST_F(ClockE2E, ClipsCutAtAFractionShowTheTimesOfAClipCutFromZero) {
  const std::vector<std::string> fromZero = clip("0:0.000000");
  ASSERT_EQ(fromZero.size(), 25u);
  // The comparison tells seconds apart: 0.9 s shows :22, 1.0 s :23, 2.0 s :24.
  EXPECT_LE(largestDifference(fromZero[8], fromZero[9]), kNoise);
  EXPECT_GT(largestDifference(fromZero[9], fromZero[10]), 2 * kNoise);
  EXPECT_GT(largestDifference(fromZero[19], fromZero[20]), 2 * kNoise);

  // Cut at .3 and .9: every frame, those just before and just after 1.0 and
  // 2.0 s included (a clock that dropped the fraction would turn late there).
  for (const auto& [from, skipped] : {std::pair<std::string, std::size_t>{"0:0.300000", 3},
                                      std::pair<std::string, std::size_t>{"0:0.900000", 9}}) {
    SCOPED_TRACE(from);
    const std::vector<std::string> cut = clip(from);
    ASSERT_EQ(cut.size(), fromZero.size() - skipped);
    for (std::size_t i = 0; i < cut.size(); ++i) {
      EXPECT_LE(largestDifference(cut[i], fromZero[i + skipped]), kNoise)
          << "the frame at " << fmt::format("{:.1f}", static_cast<double>(i + skipped) / kFps) << " s";
    }
  }
}

// A still is the first frame at or after the instant: at 1.95 s that is the
// frame at 2.0 s, whose clock shows :24 as in the still taken at 2.0 s.
TEST_F(ClockE2E, AStillShowsTheTimeOfTheFrameItTakes) {
  const std::string atTwo = still("0:2.000000");
  EXPECT_EQ(still("0:1.950000"), atTwo);
  EXPECT_EQ(still("1.95"), atTwo);
  EXPECT_GT(largestDifference(still("0:1.900000"), atTwo), 2 * kNoise);
}

}  // namespace
}  // namespace virove
