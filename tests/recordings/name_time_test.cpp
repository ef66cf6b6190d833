#include "recordings/name_time.h"

#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/locale.h"

namespace virove {
namespace {

using testing::ScopedLocalZone;

std::string fieldsText(const std::optional<WrittenTime>& found) {
  if (!found) {
    return "none";
  }
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", found->year, found->month, found->day, found->hour,
                     found->minute, found->second);
}

TEST(NameTime, TheFormsCamerasWrite) {
  const struct {
    const char* name;
    const char* found;
  } cases[] = {
      // Fourteen digits.
      {"20191005143210.mp4", "2019-10-05 14:32:10"},
      {"NORM20191005143210.mp4", "2019-10-05 14:32:10"},
      {"EVT20191005143210F.MOV", "2019-10-05 14:32:10"},
      // Date, one separator, time.
      {"20191005_143210.mp4", "2019-10-05 14:32:10"},
      {"20191005-143210.MP4", "2019-10-05 14:32:10"},
      {"20191005T143210.mkv", "2019-10-05 14:32:10"},
      {"20191005 143210.mp4", "2019-10-05 14:32:10"},
      {"20191005.143210.mp4", "2019-10-05 14:32:10"},
      {"REC_20191005_143210_F.MP4", "2019-10-05 14:32:10"},
      {"20191005_143210_NF.mp4", "2019-10-05 14:32:10"},
      // Year, month and day apart.
      {"2019_1005_143210_001F.MP4", "2019-10-05 14:32:10"},
      {"2019-1005-143210.mp4", "2019-10-05 14:32:10"},
      {"2019-10-05_14-32-10.mp4", "2019-10-05 14:32:10"},
      {"2019-10-05 14.32.10.mov", "2019-10-05 14:32:10"},
      {"2019-10-05T14:32:10.ts", "2019-10-05 14:32:10"},
      {"2019_10_05_14_32_10.avi", "2019-10-05 14:32:10"},
      {"REC_2019_10_05_14_32_10_F.MP4", "2019-10-05 14:32:10"},
      {"2019.10.05-14.32.10.mp4", "2019-10-05 14:32:10"},
      {"2019-10-05_143210.mp4", "2019-10-05 14:32:10"},
      {"cam 2 2019-10-05 14-32-10.mp4", "2019-10-05 14:32:10"},
      // Two-digit year with a separator.
      {"191005_143210_001_FH.MP4", "2019-10-05 14:32:10"},
      {"FILE191005-143210F.MOV", "2019-10-05 14:32:10"},
      // The first real date and time, after digits that are none.
      {"001_20191005_143210.mp4", "2019-10-05 14:32:10"},
      {"20191305_143210 20191005_143210.mp4", "2019-10-05 14:32:10"},
      // Ranges at their edges.
      {"19700101_000000.mp4", "1970-01-01 00:00:00"},
      {"20991231_235959.mp4", "2099-12-31 23:59:59"},
      {"20200229_120000.mp4", "2020-02-29 12:00:00"},
      // Not a date and time.
      {"GRMN0001.MP4", "none"},
      {"MOVI0042.avi", "none"},
      {"20191005.mp4", "none"},
      {"143210.mp4", "none"},
      {"2019143210.mp4", "none"},
      {"201910051432100.mp4", "none"},    // 15 digits
      {"120191005143210.mp4", "none"},    // 15 digits
      {"20191005_1432101.mp4", "none"},   // time run of 7
      {"20191005_143210123.mp4", "none"}, // milliseconds glued on
      {"20191005__143210.mp4", "none"},   // two separators
      {"20191005+143210.mp4", "none"},    // no separator cameras use
      {"20191305_143210.mp4", "none"},    // month 13
      {"20191000_143210.mp4", "none"},    // day 00
      {"20190931_143210.mp4", "none"},    // 31 September
      {"20190229_143210.mp4", "none"},    // not a leap year
      {"20191005_243210.mp4", "none"},    // hour 24
      {"20191005_146010.mp4", "none"},    // minute 60
      {"20191005_143260.mp4", "none"},    // second 60
      {"19691231_235959.mp4", "none"},    // before 1970
      {"21000101_000000.mp4", "none"},    // after 2099
      {"2019-10_05_14-32-10.mp4", "none"},  // date separators differ
      {"2019-10-05_14-32.10.mp4", "none"},  // time separators differ
      {"2019-10-05+14-32-10.mp4", "none"},
      {"2019-10-05_14-32.mp4", "none"},     // no seconds
      {"191005143210.mp4", "none"},         // twelve digits together
      {"191005.143210.mp4", "none"},        // two-digit year needs _ or -
      {"12345678901234.mp4", "none"},
      {"", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fieldsText(writtenTimeInName(c.name)), c.found) << c.name;
  }
}

TEST(NameTime, ReadAsTheLocalWallTime) {
  {
    const ScopedLocalZone zone("UTC");
    const std::optional<TimeValue> time = timeFromName("20191005_143210.mp4");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->unixSeconds(), 1570285930);
    EXPECT_EQ(time->nanoseconds(), 0);
  }
  const ScopedLocalZone zone("Australia/Sydney");  // +10:00 in winter, +11:00 in summer
  const std::optional<TimeValue> winter = timeFromName("20190705_143210.mp4");
  ASSERT_TRUE(winter);
  EXPECT_EQ(winter->unixSeconds(), 1562301130);  // 2019-07-05T04:32:10Z
  EXPECT_FALSE(timeFromName("GRMN0001.MP4"));
}

TEST(NameTime, ARepeatedHourTakesTheEarlierInstantASkippedOneIsNoTime) {
  const ScopedLocalZone zone("Europe/Berlin");
  // 2019-10-27: 02:00-03:00 comes twice (CEST, then CET).
  const std::optional<TimeValue> repeated = timeFromName("20191027_023000.mp4");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->unixSeconds(), 1572136200);  // 00:30:00Z, the first 02:30 (CEST)
  // 2019-03-31: 02:00-03:00 never shows.
  EXPECT_FALSE(timeFromName("20190331_023000.mp4"));
  EXPECT_TRUE(writtenTimeInName("20190331_023000.mp4"));
  const std::optional<TimeValue> after = timeFromName("20190331_030000.mp4");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->unixSeconds(), 1553994000);  // 01:00:00Z
}

}  // namespace
}  // namespace virove
