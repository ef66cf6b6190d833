#include "config/config.h"

#include <gtest/gtest.h>

#include "config/options.h"

namespace virove {
namespace {

class ParseConfigTest : public ::testing::Test {
 protected:
  void TearDown() override { options() = Options{}; }
};

TEST_F(ParseConfigTest, CropNeedsExactlyFourParts) {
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
    options().cropVideo = c.crop;
    const Config config = parseConfig();
    EXPECT_EQ(config.IsCropVideoEnable, c.enabled) << c.crop;
    EXPECT_EQ(config.CropVideo.X, c.rect.X) << c.crop;
    EXPECT_EQ(config.CropVideo.Y, c.rect.Y) << c.crop;
    EXPECT_EQ(config.CropVideo.W, c.rect.W) << c.crop;
    EXPECT_EQ(config.CropVideo.H, c.rect.H) << c.crop;
  }
  options().cropVideo = std::string(10000, ',');
  EXPECT_FALSE(parseConfig().IsCropVideoEnable);
}

TEST_F(ParseConfigTest, ForcedStartIsAnyNonZeroSecondCount) {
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
    options().foreceStartTimestamp = c.seconds;
    const Config config = parseConfig();
    EXPECT_EQ(config.IsForceStartTimestamp(), c.forced) << c.seconds;
    EXPECT_EQ(config.GetForeceStartTimestamp().unixSeconds(), c.seconds);
    EXPECT_TRUE(config.GetForeceStartTimestamp().zone().isLocal());
  }
}

TEST_F(ParseConfigTest, DetectTimeSwitchIsCopied) {
  options().detectTimeMode = true;
  EXPECT_TRUE(parseConfig().IsDetectTimeMode());
  options().detectTimeMode = false;
  EXPECT_FALSE(parseConfig().IsDetectTimeMode());
}

}  // namespace
}  // namespace virove
