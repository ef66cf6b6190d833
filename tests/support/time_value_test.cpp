/*
 * These tests cover a moment in time, held as Unix seconds and nanoseconds with a zone to show it
 * in, from its text form and arithmetic to reading RFC 3339. The zone changes what the text shows,
 * not the moment. Several cases sit at the ends of the 64-bit range, where applying an offset or
 * adding seconds could overflow. The local zone test changes the TZ variable of the whole process
 * and has to put it back.
 */
#include "support/time_value.h"

#include <cstdlib>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

namespace virove {
namespace {

// The result is used unchecked, so this is only for hours that fixedHours accepts.
Zone tz(std::int64_t hours) { return *Zone::fixedHours("TZ", hours); }

// The fraction loses its trailing zeros and vanishes when it is zero: 120000 nanoseconds show as
// .00012. Offsets are in seconds, so 19800 is five and a half hours, +0530. A default value is the
// start of year 1, and an hour to the west it shows in year 0000.
TEST(TimeValueText, DateTimeFractionOffsetAndZoneName) {
  const struct {
    TimeValue time;
    const char* expected;
  } cases[] = {
      {TimeValue::fromUnix(1570248202, 0, tz(10)), "2019-10-05 14:03:22 +1000 TZ"},
      {TimeValue::fromUnix(1570248202, 0, tz(0)), "2019-10-05 04:03:22 +0000 TZ"},
      {TimeValue::fromUnix(1570248202, 0, tz(-5)), "2019-10-04 23:03:22 -0500 TZ"},
      {TimeValue::fromUnix(1570248202, 500000000, tz(10)), "2019-10-05 14:03:22.5 +1000 TZ"},
      {TimeValue::fromUnix(1570248202, 1, tz(10)), "2019-10-05 14:03:22.000000001 +1000 TZ"},
      {TimeValue::fromUnix(1570248202, 120000, Zone::utc()), "2019-10-05 04:03:22.00012 +0000 UTC"},
      {TimeValue(), "0001-01-01 00:00:00 +0000 UTC"},
      {TimeValue().in(tz(10)), "0001-01-01 10:00:00 +1000 TZ"},
      {TimeValue().in(tz(-1)), "0000-12-31 23:00:00 -0100 TZ"},
      {TimeValue::fromUnix(-1, 0, Zone::utc()), "1969-12-31 23:59:59 +0000 UTC"},
      {TimeValue::fromUnix(951782400, 0, Zone::utc()), "2000-02-29 00:00:00 +0000 UTC"},
      {TimeValue::fromUnix(0, 0, Zone::fixed("X", 19800)), "1970-01-01 05:30:00 +0530 X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.time.text(), c.expected);
  }
}

TEST(TimeValueText, WholeSixtyFourBitRangeAndAbsurdOffsets) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(TimeValue::fromUnix(kMax, 0, Zone::utc()).text(), "292277026596-12-04 15:30:07 +0000 UTC");
  EXPECT_EQ(TimeValue::fromUnix(kMin, 0, Zone::utc()).text(), "-292277022657-01-27 08:29:52 +0000 UTC");
  // Offsets at the ends of the range must not overflow when applied.
  const Zone far = Zone::fixed("F", kMax);
  // Clock and offset are both at the limit, so their plain sum would not fit in 64 bits. Only the
  // presence of a text is required here, not its content.
  EXPECT_FALSE(TimeValue::fromUnix(kMax, 0, far).text().empty());
  EXPECT_FALSE(TimeValue::fromUnix(kMin, 0, Zone::fixed("F", kMin)).text().empty());
  // Offsets of more than a day are accepted.
  EXPECT_EQ(TimeValue::fromUnix(0, 0, *Zone::fixedHours("TZ", 48)).text(), "1970-01-03 00:00:00 +4800 TZ");
  EXPECT_FALSE(Zone::fixedHours("TZ", kMax).has_value());
  // Hours are refused when their seconds do not fit. The division rounds towards zero, so kMin /
  // 3600 hours still fit and one hour less does not.
  EXPECT_FALSE(Zone::fixedHours("TZ", kMin / 3600 - 1).has_value());
  EXPECT_TRUE(Zone::fixedHours("TZ", kMin / 3600).has_value());
}

TEST(TimeValue, AddingSecondsSaturatesAtTheRangeEnds) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Only 10 seconds of room are left, so adding 3599 stops at the maximum.
  EXPECT_EQ(TimeValue::fromUnix(kMax - 10, 0, Zone::utc()).plusSeconds(3599).unixSeconds(), kMax);
  EXPECT_EQ(TimeValue::fromUnix(kMin, 0, Zone::utc()).plusSeconds(-1).unixSeconds(), kMin);
  EXPECT_EQ(TimeValue::fromUnix(1570248202, 0, Zone::utc()).plusSeconds(65).unixSeconds(), 1570248267);
}

TEST(TimeValue, LocalZoneFollowsTz) {
  const char* saved = std::getenv("TZ");
  // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("TZ", "Australia/Sydney", 1);
  ::tzset();
  // The C library takes up the new TZ at tzset, so each change is followed by that call before a
  // local time is formatted.
  EXPECT_EQ(TimeValue::fromUnix(86400, 0, Zone::local()).text(), "1970-01-02 10:00:00 +1000 AEST");
  EXPECT_EQ(TimeValue::fromUnix(1570248202, 0, Zone::local()).text(), "2019-10-05 14:03:22 +1000 AEST");
  // The offset belongs to the moment, not to the zone as a whole: January is summer time in
  // Sydney, +1100, while October 5 above is still +1000.
  EXPECT_EQ(TimeValue::fromUnix(1577836800, 0, Zone::local()).text(), "2020-01-01 11:00:00 +1100 AEDT");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(TimeValue::fromUnix(-1, 0, Zone::local()).text(), "1969-12-31 23:59:59 +0000 UTC");
  // Far beyond what the C library's broken-down time can hold.
  EXPECT_EQ(TimeValue::fromUnix(std::numeric_limits<std::int64_t>::max(), 0, Zone::local()).text(),
            "292277026596-12-04 15:30:07 +0000 UTC");
  // A variable that was not set is removed again, since an empty TZ is a different setting.
  if (saved != nullptr) {
    ::setenv("TZ", previous.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// Stricter than the forms people write: T and Z must be capitals, a zone is required and its
// offset needs the colon. Second 60 and hour 24 are refused. More than nine fraction digits are
// accepted, but the extra ones here leave the nanoseconds at 123456789.
TEST(Rfc3339, AcceptsStrictFormsOnly) {
  const struct {
    const char* text;
    bool valid;
    std::int64_t unix;
    std::int32_t nanos;
  } cases[] = {
      {"2019-10-05T04:03:22Z", true, 1570248202, 0},
      {"2019-10-05T04:03:22.000000Z", true, 1570248202, 0},
      {"2019-10-05T04:03:22.5Z", true, 1570248202, 500000000},
      {"2019-10-05T04:03:22.123456789123Z", true, 1570248202, 123456789},
      {"2019-10-05T12:03:22+08:00", true, 1570248202, 0},
      {"2019-10-04T23:03:22-05:00", true, 1570248202, 0},
      {"0001-01-01T00:00:00Z", true, TimeValue::kZeroUnixSeconds, 0},
      {"2020-02-29T00:00:00Z", true, 1582934400, 0},
      {"2019-10-05 04:03:22", false, 0, 0},
      {"2006-10-29 14:33:55", false, 0, 0},
      {"2019-10-05T04:03:22", false, 0, 0},
      {"2019-10-05T04:03:22.Z", false, 0, 0},
      {"2019-10-05t04:03:22Z", false, 0, 0},
      {"2019-10-05T04:03:22z", false, 0, 0},
      {"2019-10-05T04:03:22+0800", false, 0, 0},
      {"2019-10-05T04:03:22Z ", false, 0, 0},
      {"2019-13-05T04:03:22Z", false, 0, 0},
      {"2019-02-29T04:03:22Z", false, 0, 0},
      {"2019-10-05T24:00:00Z", false, 0, 0},
      {"2019-10-05T04:60:00Z", false, 0, 0},
      {"2019-10-05T04:03:60Z", false, 0, 0},
      {"2019-10-05T04:03:22+24:00", false, 0, 0},
      {"19-10-05T04:03:22Z", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    const std::optional<TimeValue> parsed = parseRfc3339(c.text);
    // A mismatch ends the test here, so parsed is only dereferenced below when it holds a value.
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(parsed->unixSeconds(), c.unix) << c.text;
      EXPECT_EQ(parsed->nanoseconds(), c.nanos) << c.text;
    }
  }
}

}  // namespace
}  // namespace virove
