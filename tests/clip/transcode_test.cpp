/*
 * Checks the texts and argument lists that go into an ffmpeg run: the bitrate worked out from size
 * and duration, seconds with six decimals, the lists for a clip and a still, and the host line.
 * The order of the elements is part of what is checked, since ffmpeg reads its options by
 * position.
 */
#include "clip/transcode.h"

#include <limits>

#include <gtest/gtest.h>

#include "clip/capture.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

TEST(Bitrate, KilobitsPerSecondRoundedHalfToEven) {
  // The rate is size * 8192 / duration: 20 * 8192 / 90.5 = 1810.39 gives 1810. The row with 8192 /
  // 1364.5 lands on the tie 1364.5 and goes to the even 1364. Division by zero and overflow give
  // the texts +Inf, -Inf and NaN, not an error.
  const struct {
    double size;
    double duration;
    const char* expected;
  } cases[] = {
      {20, 90.5, "1810"},         {10, 60, "1365"},                        // 1365.33 goes down
      {10, -60, "-1365"},         {2.5, 4, "5120"}, {0.333, 1.2, "2273"},  // 2273.28
      {1, 8192 / 1364.5, "1364"}, {0, 5, "0"},      {10, 0, "+Inf"},
      {-10, 0, "-Inf"},           {0, 0, "NaN"},    {std::numeric_limits<double>::infinity(), 1, "+Inf"},
      {1e300, 1e-300, "+Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(targetBitrateText(c.size, c.duration), c.expected) << c.size << " / " << c.duration;
  }
}

TEST(FloatToString, SixFractionDigits) {
  EXPECT_EQ(floatToString(90.5), "90.500000");
  EXPECT_EQ(floatToString(0), "0.000000");
  EXPECT_EQ(floatToString(-60), "-60.000000");
  EXPECT_EQ(floatToString(1e-6), "0.000001");
  EXPECT_EQ(floatToString(3599.999999), "3599.999999");
  EXPECT_EQ(floatToString(0.0000005), "0.000000");  // exact value lies just below the half
}

TEST(TranscodeArgs, EighteenElementsInOrder) {
  // The builder takes input and output first, while the list starts with the cut's start and ends
  // with the output. It also appends the K to the bitrate.
  const auto args = transcodeArgs("/usr/local/bin/ffmpeg", "/clips/a b.mov", "/clips/a-cut.mp4",
                                  "drawtext=text='x, y'", "0:5.000000", "90.500000", "1810");
  EXPECT_EQ(args, testing::withProgram(
                      "/usr/local/bin/ffmpeg",
                      testing::clipEncodeArgs({"0:5.000000", "/clips/a b.mov", "drawtext=text='x, y'",
                                               "1810K", "90.500000", "/clips/a-cut.mp4"})));
}

TEST(TranscodeArgs, PathsStartingWithADashCannotBecomeOptions) {
  const auto args = transcodeArgs("ffmpeg", "-in.mov", "-out.mp4", "f", "0:0.000000", "1.000000", "1");
  // Elements 4 and 17 are the input and the output. The ./ in front names the same file but no
  // longer reads as an option.
  EXPECT_EQ(args[4], "./-in.mov");
  EXPECT_EQ(args[17], "./-out.mp4");
  // A dash anywhere but in first place needs no prefix, so these paths stay as given.
  const auto absolute = transcodeArgs("ffmpeg", "/-in.mov", "out-.mp4", "f", "0:0.000000", "1.000000", "1");
  EXPECT_EQ(absolute[4], "/-in.mov");
  EXPECT_EQ(absolute[17], "out-.mp4");
}

TEST(CaptureArgs, ElevenElementsInOrder) {
  EXPECT_EQ(captureArgs("/usr/local/bin/ffmpeg", "/clips/a.mov", "-a.jpg", "drawtext=x", "0:5.000000"),
            (std::vector<std::string>{"/usr/local/bin/ffmpeg", "-ss", "0:5.000000", "-i", "/clips/a.mov",
                                      "-vf", "drawtext=x", "-vframes", "1", "-y", "./-a.jpg"}));
}

TEST(HostLine, PerFlavour) {
  EXPECT_EQ(hostLine(HostFlavour::Darwin), "You are running on MAC\n");
  EXPECT_EQ(hostLine(HostFlavour::Other), "You are running on an OS other than Windows\n");
}

}  // namespace
}  // namespace virove
