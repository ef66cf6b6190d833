/*
 * Checks how parseConfig turns the raw options into a Config: the crop text split at its commas,
 * the forced start and the detect-time switch. Each test sets one field of the fixture's options
 * and parses them again.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include "config/options.h"

namespace virove {
namespace {

class ParseConfigTest : public ::testing::Test {
 protected:
  // googletest makes a new fixture object for each test, so a value set in one test does not reach
  // another, though it does carry over between rows of a loop.
  Options opts;
};

TEST_F(ParseConfigTest, CropNeedsExactlyFourParts) {
  // Only the number of parts decides. Blanks, letters and empty parts are kept as text, so ",,,"
  // enables a crop of four empty values, while a wrong count leaves all four fields empty.
  const struct {
    const char* crop;
    bool enabled;
    ConfigCropVideo rect;
  } cases[] = {
      {"", false, {}},
      {"10,20,50,100", true, {"10", "20", "50", "100"}},
      {"10,20,50", false, {}},
      {"10,20,,100", true, {"10", "20", "", "100"}},
      {"1,2,3,4,5", false, {}},
      {" 1, 2,3 ,x", true, {" 1", " 2", "3 ", "x"}},
      {",,,", true, {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    opts.cropVideo = c.crop;
    const Config config = parseConfig(opts);
    EXPECT_EQ(config.IsCropVideoEnable, c.enabled) << c.crop;
    EXPECT_EQ(config.CropVideo.X, c.rect.X) << c.crop;
    EXPECT_EQ(config.CropVideo.Y, c.rect.Y) << c.crop;
    EXPECT_EQ(config.CropVideo.W, c.rect.W) << c.crop;
    EXPECT_EQ(config.CropVideo.H, c.rect.H) << c.crop;
  }
  opts.cropVideo = std::string(10000, ',');
  EXPECT_FALSE(parseConfig(opts).IsCropVideoEnable);
}

TEST_F(ParseConfigTest, ForcedStartIsAnyNonZeroSecondCount) {
  // Zero stands for "not forced", so the epoch itself cannot be forced, while a negative count
  // can. The getter returns the count in either case.
  const struct {
    std::int64_t seconds;
    bool forced;
  } cases[] = {{0, false},
               {86400, true},
               {-1, true},
               {8, true},
               {std::numeric_limits<std::int64_t>::min(), true},
               {std::numeric_limits<std::int64_t>::max(), true}};
  for (const auto& c : cases) {
    opts.foreceStartTimestamp = c.seconds;
    const Config config = parseConfig(opts);
    EXPECT_EQ(config.IsForceStartTimestamp(), c.forced) << c.seconds;
    EXPECT_EQ(config.GetForeceStartTimestamp().unixSeconds(), c.seconds);
    EXPECT_TRUE(config.GetForeceStartTimestamp().zone().isLocal());
  }
}

TEST_F(ParseConfigTest, DetectTimeSwitchIsCopied) {
  opts.detectTimeMode = true;
  EXPECT_TRUE(parseConfig(opts).IsDetectTimeMode());
  opts.detectTimeMode = false;
  EXPECT_FALSE(parseConfig(opts).IsDetectTimeMode());
}

}  // namespace
}  // namespace virove
