/*
 * Pins down how a clip offset is read from text, which message a bad one gets and how the offset
 * is handed on for seeking. One colon before the point selects minutes and seconds, two put hours
 * in front, and both forms require a six-digit fraction. parseClipOffset yields separate fields,
 * from which nanoseconds() and wholeSeconds() compute totals, while seekText needs the original
 * text as well as the parsed value. In the messages H, 4 and 5 stand for the hour, minute and
 * second fields.
 */
#include "overlay/clip_offset.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

TEST(ClipOffset, ReadsMinutesSecondsAndMicroseconds) {
  const struct {
    const char* text;
    int minute;
    int second;
    int micro;
  } cases[] = {
      {"0:0.000000", 0, 0, 0},  {"1:35.500000", 1, 35, 500000},   {"07:3.000000", 7, 3, 0},
      {"7:03.000000", 7, 3, 0}, {"59:59.999999", 59, 59, 999999}, {"00:00.000001", 0, 0, 1},
  };
  for (const auto& c : cases) {
    const auto parsed = parseClipOffset(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->minute, c.minute) << c.text;
    EXPECT_EQ(parsed->second, c.second) << c.text;
    EXPECT_EQ(parsed->microsecond, c.micro) << c.text;
  }
  // 60 s + 35.5 s is 95.5 s, or 95,500,000,000 ns.
  EXPECT_EQ(parseClipOffset("1:35.500000")->nanoseconds(), 95'500'000'000);
}

TEST(ClipOffset, ReadsHoursBeforeMinutesAndSeconds) {
  const struct {
    const char* text;
    // Unlike minutes and seconds, hours may have many digits; leading zeros add nothing, so the
    // long zero-padded hour below is 1.
    std::int64_t hour;
    int minute;
    int second;
    int micro;
    // The upper limit is the signed 64-bit maximum of 9223372036854775807: 2562047 h 47 min 16 s
    // make 9223372036 s, and .854775 still fits, while one more microsecond would end in 776000
    // and overflow.
    std::int64_t nanoseconds;
  } cases[] = {
      {"1:02:03.000000", 1, 2, 3, 0, 3723'000'000'000},
      {"1:2:3.000000", 1, 2, 3, 0, 3723'000'000'000},  // one-digit fields as in the two-field form
      {"0:00:00.000000", 0, 0, 0, 0, 0},
      {"0:59:59.999999", 0, 59, 59, 999999, 3599'999'999'000},
      {"01:00:05.000000", 1, 0, 5, 0, 3605'000'000'000},
      {"000000000000000000000001:00:05.000000", 1, 0, 5, 0, 3605'000'000'000},
      {"100:00:00.000001", 100, 0, 0, 1, 360000'000'001'000},
      // The last offset that fits in signed 64-bit nanoseconds.
      {"2562047:47:16.854775", 2562047, 47, 16, 854775, 9223372036854775000},
  };
  for (const auto& c : cases) {
    const auto parsed = parseClipOffset(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->hour, c.hour) << c.text;
    EXPECT_EQ(parsed->minute, c.minute) << c.text;
    EXPECT_EQ(parsed->second, c.second) << c.text;
    EXPECT_EQ(parsed->microsecond, c.micro) << c.text;
    EXPECT_EQ(parsed->nanoseconds(), c.nanoseconds) << c.text;
  }
  // The fraction is cut off, not rounded: 3605.9 s gives 3605.
  EXPECT_EQ(parseClipOffset("1:00:05.900000")->wholeSeconds(), 3605);
}

TEST(ClipOffset, HourFormMessages) {
  // The quoted remainder starts where reading stopped, followed by the element expected there. In
  // 1:100:00.000000 the minute takes at most two digits, 10, so 0:00.000000 is left where a colon
  // should be. Signs and spaces are not skipped, which rules out negative offsets. An hour too
  // large for the nanosecond total is reported as out of range, also when its digits alone would
  // overflow a 64-bit integer.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"1:60:00.000000", R"(parsing time "1:60:00.000000": minute out of range)"},
      {"1:00:60.000000", R"(parsing time "1:00:60.000000": second out of range)"},
      {"1::0.000000", R"(parsing time "1::0.000000" as "H:4:5.000000": cannot parse ":0.000000" as "4")"},
      {"::0.000000", R"(parsing time "::0.000000" as "H:4:5.000000": cannot parse "::0.000000" as "H")"},
      {"-1:00:00.000000",
       R"(parsing time "-1:00:00.000000" as "H:4:5.000000": cannot parse "-1:00:00.000000" as "H")"},
      {"+1:00:00.000000",
       R"(parsing time "+1:00:00.000000" as "H:4:5.000000": cannot parse "+1:00:00.000000" as "H")"},
      {" 1:00:00.000000",
       R"(parsing time " 1:00:00.000000" as "H:4:5.000000": cannot parse " 1:00:00.000000" as "H")"},
      {"1 :00:00.000000",
       R"(parsing time "1 :00:00.000000" as "H:4:5.000000": cannot parse " :00:00.000000" as ":")"},
      {"1: 00:00.000000",
       R"(parsing time "1: 00:00.000000" as "H:4:5.000000": cannot parse " 00:00.000000" as "4")"},
      {"1:00:00.000000 ", R"(parsing time "1:00:00.000000 ": extra text:  )"},
      {"1:00:00", R"(parsing time "1:00:00" as "H:4:5.000000": cannot parse "" as ".000000")"},
      {"1:00:00.00000",
       R"(parsing time "1:00:00.00000" as "H:4:5.000000": cannot parse ".00000" as ".000000")"},
      {"1:00:00:00.000000",
       R"(parsing time "1:00:00:00.000000" as "H:4:5.000000": cannot parse ":00.000000" as ".000000")"},
      {"1:100:00.000000",
       R"(parsing time "1:100:00.000000" as "H:4:5.000000": cannot parse "0:00.000000" as ":")"},
      {"2562048:00:00.000000", R"(parsing time "2562048:00:00.000000": hour out of range)"},
      {"2562047:47:16.854776", R"(parsing time "2562047:47:16.854776": hour out of range)"},
      {"99999999999999999999999:00:00.000000",
       R"(parsing time "99999999999999999999999:00:00.000000": hour out of range)"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseClipOffset(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(ClipOffset, SeekTextIsTheOffsetAsWrittenWhereFfmpegReadsIt) {
  // The written width of the hour decides, not its value: 9999 passes through unchanged, but 00001
  // has five digits and is turned into seconds, 3605.000000. The converted form keeps six
  // decimals, so 10000 hours and a microsecond become 36000000.000001.
  const struct {
    const char* text;
    const char* seek;
  } cases[] = {
      {"0:5.000000", "0:5.000000"},
      {"07:3.000000", "07:3.000000"},
      {"1:00:05.000000", "1:00:05.000000"},
      {"1:0:5.250000", "1:0:5.250000"},
      {"9999:59:59.000000", "9999:59:59.000000"},
      {"00001:00:05.000000", "3605.000000"},
      {"10000:00:00.000001", "36000000.000001"},
      {"2562047:47:16.854775", "9223372036.854775"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseClipOffset(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(seekText(c.text, parsed.value()), c.seek);
  }
}

TEST(ClipOffset, ParserMessagesInTheirThreeForms) {
  // A field that cannot be read, a value out of range and text left over each have their own
  // wording. When both values are out of range, as in 99:99.000000, the minute is named. A seventh
  // decimal is left-over text, whereas fewer than six make the whole fraction unreadable, reported
  // from its point on.
  const struct {
    std::string text;
    // Raw strings keep backslashes literal: the last case expects a quote inside the text as
    // backslash and quote, and the bytes 0x01 and 0xff as four printable characters each.
    std::string message;
  } cases[] = {
      {"", R"(parsing time "" as "4:5.000000": cannot parse "" as "4")"},
      {"a:0.000000", R"(parsing time "a:0.000000" as "4:5.000000": cannot parse "a:0.000000" as "4")"},
      {"100:0.000000", R"(parsing time "100:0.000000" as "4:5.000000": cannot parse "0:0.000000" as ":")"},
      {"1-5.000000", R"(parsing time "1-5.000000" as "4:5.000000": cannot parse "-5.000000" as ":")"},
      {"1:x.000000", R"(parsing time "1:x.000000" as "4:5.000000": cannot parse "x.000000" as "5")"},
      {"0:5", R"(parsing time "0:5" as "4:5.000000": cannot parse "" as ".000000")"},
      {"0:5.12345", R"(parsing time "0:5.12345" as "4:5.000000": cannot parse ".12345" as ".000000")"},
      {"0:5,000000", R"(parsing time "0:5,000000" as "4:5.000000": cannot parse ",000000" as ".000000")"},
      {"0:5.12a456", R"(parsing time "0:5.12a456" as "4:5.000000": cannot parse ".12a456" as ".000000")"},
      {"0:5.+00001", R"(parsing time "0:5.+00001" as "4:5.000000": cannot parse ".+00001" as ".000000")"},
      {" 0:5.000000", R"(parsing time " 0:5.000000" as "4:5.000000": cannot parse " 0:5.000000" as "4")"},
      {"60:0.000000", R"(parsing time "60:0.000000": minute out of range)"},
      {"99:99.000000", R"(parsing time "99:99.000000": minute out of range)"},
      {"5:60.000000", R"(parsing time "5:60.000000": second out of range)"},
      {"0:5.1234567", R"(parsing time "0:5.1234567": extra text: 7)"},
      {"0:5.000000 ", R"(parsing time "0:5.000000 ": extra text:  )"},
      // One colon before the point: still the two-field form and its messages.
      {"0:5.000000:1", R"(parsing time "0:5.000000:1": extra text: :1)"},
      {"\"q\x01\xff", R"(parsing time "\"q\x01\xff" as "4:5.000000": cannot parse "\"q\x01\xff" as "4")"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseClipOffset(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

}  // namespace
}  // namespace virove
