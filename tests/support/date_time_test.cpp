/*
 * These tests follow a written date and time through two steps: parseWrittenTime turns text into a
 * value or a refusal, and instantsOf turns that value into the moments it can mean. A zone in the
 * text gives exactly one moment. Without one the local zone decides, and the list may hold none,
 * one or two. The test that depends on the local zone therefore sets it for its own duration.
 */
#include "support/date_time.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/locale.h"

namespace virove {
namespace {

// Most rows are one moment written in different ways: 14:03:22 at +10 and 23:03:22 the day before
// at -05:00 are both 04:03:22 UTC.
TEST(WrittenTime, TheFormsPeopleWrite) {
  const struct {
    const char* text;
    std::int64_t unixSeconds;  // for the zoned forms
    std::int32_t nanos;
  } zoned[] = {
      {"2019-10-05T04:03:22Z", 1570248202, 0},
      {"2019-10-05 04:03:22Z", 1570248202, 0},
      {"2019-10-05T14:03:22+10:00", 1570248202, 0},
      {"2019-10-05T14:03:22+1000", 1570248202, 0},
      {"2019-10-05T14:03:22+10", 1570248202, 0},
      {"2019-10-04T23:03:22-05:00", 1570248202, 0},
      {"2019-10-05T04:03:22.5Z", 1570248202, 500'000'000},
      {"2019-10-05T04:03:22.123456789Z", 1570248202, 123'456'789},
      {"2000-02-29T00:00:00Z", 951782400, 0},
      {"0001-01-01T00:00:00Z", -62135596800, 0},
  };
  for (const auto& c : zoned) {
    const Expected<WrittenTime> read = parseWrittenTime(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().message;
    const std::vector<TimeValue> instants = instantsOf(*read);
    ASSERT_EQ(instants.size(), 1u) << c.text;
    EXPECT_EQ(instants[0].unixSeconds(), c.unixSeconds) << c.text;
    EXPECT_EQ(instants[0].nanoseconds(), c.nanos) << c.text;
    EXPECT_TRUE(looksLikeDateTime(c.text));
  }
}

// Only one fault is named even when there are several: 2019-13-40T25:00:00 is refused for its
// month. Days are checked against the month's real length, so 29 February fails in 2019. In "Zulu"
// the Z is taken as the zone and "ulu" is left over.
TEST(WrittenTime, RefusalsNameTheTextAndTheFault) {
  const struct {
    const char* text;
    const char* fault;
  } cases[] = {
      {"2019-13-40T25:00:00", "month 13"},
      {"2019-02-29T10:00:00", "day 29 of 2019-02"},
      {"2019-10-05T25:00:00", "time 25:00:00"},
      {"2019-10-05T14:60:00", "time 14:60:00"},
      {"2019-10-05", "the date is not followed by \"T\" or a space and a time"},
      {"2019-10-05T14:32", "the time is not hh:mm:ss"},
      {"2019-1-05T14:32:10", "the date is not YYYY-MM-DD"},
      {"2019-10-05T14:32:10.", "no digits after the point"},
      {"2019-10-05T14:32:10.1234567890", "more than nine fraction digits"},
      {"2019-10-05T14:32:10+25:00", "the zone is not Z, +hh:mm, +hhmm or +hh"},
      {"2019-10-05T14:32:10+1", "the zone is not Z, +hh:mm, +hhmm or +hh"},
      {"2019-10-05T14:32:10 ", "\" \" after the time"},
      {"2019-10-05T14:32:10Zulu", "\"ulu\" after the time"},
      {"0000-01-01T00:00:00", "year 0000"},
  };
  for (const auto& c : cases) {
    const Expected<WrittenTime> read = parseWrittenTime(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message,
              std::string("\"") + c.text + "\" is no date and time (YYYY-MM-DD hh:mm:ss[.fraction][Z|+hh:mm]): " +
                  c.fault);
    // The refusal also carries a cause, so it can be recognised without comparing message texts.
    EXPECT_TRUE(read.error().causedBy(kBadDateTime));
  }
}

// None of these texts begins with four digits and a dash.
TEST(WrittenTime, OffsetsNumbersAndClockTimesAreNotDateTimes) {
  for (const char* text : {"1:30.000000", "14:32:40", "90", "1570000000", "-1", "201-10-05", "20191005", ""}) {
    EXPECT_FALSE(looksLikeDateTime(text)) << text;
  }
}

TEST(WrittenTime, WithoutAZoneTheLocalWallTimeCountsWithItsGapsAndRepeats) {
  const testing::ScopedLocalZone zone("Australia/Sydney");
  // The parse result is used unchecked, so this is only for texts that are known to parse.
  const auto instants = [](const char* text) { return instantsOf(*parseWrittenTime(text)); };
  // An ordinary time: AEST, ten hours east.
  std::vector<TimeValue> plain = instants("2019-10-05 14:03:22.25");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].unixSeconds(), 1570248202);
  EXPECT_EQ(plain[0].nanoseconds(), 250'000'000);
  EXPECT_EQ(plain[0].text(), "2019-10-05 14:03:22.25 +1000 AEST");
  // Clocks went forward from 02:00 to 03:00 on 2019-10-06: 02:30 never showed.
  EXPECT_TRUE(instants("2019-10-06T02:30:00").empty());
  // And back from 03:00 to 02:00 on 2019-04-07: 02:30 showed twice, an hour apart.
  const std::vector<TimeValue> twice = instants("2019-04-07T02:30:00");
  // Checked with ASSERT because both elements are indexed below. The earlier moment comes first:
  // 02:30 at +11 is 15:30 UTC, at +10 it is 16:30.
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[1].unixSeconds() - twice[0].unixSeconds(), 3600);
  EXPECT_EQ(twice[0].text(), "2019-04-07 02:30:00 +1100 AEDT");
  EXPECT_EQ(twice[1].text(), "2019-04-07 02:30:00 +1000 AEST");
  // A zone written in the text wins over the local one.
  EXPECT_EQ(instants("2019-10-06T02:30:00Z").at(0).unixSeconds(), 1570329000);
}

}  // namespace
}  // namespace virove
