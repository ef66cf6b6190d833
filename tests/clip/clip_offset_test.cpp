/*
 * Pins how a cut position is read: parseClipOffset takes seconds, minute:second or
 * hour:minute:second text and returns either the split fields or an error whose exact wording is
 * compared. The parsed value then goes, together with the text it came from, to seekText, which
 * gives the -ss argument for ffmpeg. CutOffset holds a text and its reading side by side, so the
 * last test checks the two apart. The cases sit in tables walked by a loop, and success or failure
 * is asserted before a value or an error is taken out of the result.
 */
#include "clip/clip_offset.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

// Each field takes one or two digits, with or without a leading zero, so "07:3" and "7:03" both
// give minute 7 and second 3. The six fraction digits count microseconds: "00:00.000001" is 1, and
// "1:35.500000" is 500000.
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
    // An ASSERT, because the lines below dereference the result, which holds no value when the
    // text is refused. It leaves the whole test, so the rows after a refused one are not tried.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->minute, c.minute) << c.text;
    EXPECT_EQ(parsed->second, c.second) << c.text;
    EXPECT_EQ(parsed->microsecond, c.micro) << c.text;
  }
  // 1 minute 35 seconds is 95 s and the fraction adds half a second, which makes 95.5 * 10^9 ns.
  // That is past the range of a 32-bit integer.
  EXPECT_EQ(parseClipOffset("1:35.500000")->nanoseconds(), 95'500'000'000);
}

// The hour has no two-digit limit as the minute and second do: leading zeros are accepted at any
// length tried here, and 100 hours is a plain value. What bounds it is the total in nanoseconds.
TEST(ClipOffset, ReadsHoursBeforeMinutesAndSeconds) {
  const struct {
    const char* text;
    std::int64_t hour;
    int minute;
    int second;
    int micro;
    // Checked besides the fields so that their weights are covered too: 1:02:03 is 3600 + 2 * 60 +
    // 3 = 3723 s. The last row comes to 9223372036854775000, only 807 below the largest signed
    // 64-bit value, so one microsecond more would not fit.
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
  // The fraction is dropped, not rounded: 3605.9 s gives 3605.
  EXPECT_EQ(parseClipOffset("1:00:05.900000")->wholeSeconds(), 3605);
}

// A text that breaks the layout is reported with the unread rest and the layout piece expected
// there. In "1:100:00.000000" the minute takes the two digits "10", so the rest is "0:00.000000"
// where ":" should follow. A field that reads well but is too large gets the shorter message
// without a layout. "2562047:47:16.854776" has an acceptable hour field, yet its total is one
// microsecond too long, and that too is reported as the hour.
TEST(ClipOffset, HourFormMessages) {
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

// The written text is passed on only while the hour has at most four digits. The digits count, not
// the value: "00001:00:05.000000" is one hour and five seconds, but its five-digit hour makes it
// "3605.000000". For 10000 hours the seconds are 10000 * 3600 = 36000000, with the microseconds
// kept behind the point.
TEST(ClipOffset, SeekTextIsTheOffsetAsWrittenWhereFfmpegReadsIt) {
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

// The forms people write, with the position they name and the -ss text
// ffmpeg gets for them.
TEST(ClipOffset, ReadsTheFormsPeopleWrite) {
  // These spellings lack the colon or the exact six fraction digits of the table above, so the
  // seek text is rebuilt as seconds with six decimals: "1:30" becomes "90.000000", and even
  // "1:00:00.00000", one zero short, becomes "3600.000000". Surplus digits are cut and never
  // rounded up, so "1.999999999" stays at 1.999999 and "0.000000999" is 0.
  const struct {
    const char* text;
    std::int64_t nanoseconds;
    const char* seek;
  } cases[] = {
      {"90", 90'000'000'000, "90.000000"},
      {"0", 0, "0.000000"},
      {"5", 5'000'000'000, "5.000000"},
      {"90.5", 90'500'000'000, "90.500000"},
      {"3723.25", 3723'250'000'000, "3723.250000"},
      {"007", 7'000'000'000, "7.000000"},
      {"0:10", 10'000'000'000, "10.000000"},
      {"1:30", 90'000'000'000, "90.000000"},
      {"1:5", 65'000'000'000, "65.000000"},
      {"59:59", 3599'000'000'000, "3599.000000"},
      {"1:30.5", 90'500'000'000, "90.500000"},
      {"0:5.12345", 5'123'450'000, "5.123450"},
      {"1:02:03", 3723'000'000'000, "3723.000000"},
      {"1:2:3", 3723'000'000'000, "3723.000000"},
      {"1:00:00.00000", 3600'000'000'000, "3600.000000"},
      {"1:02:03.1", 3723'100'000'000, "3723.100000"},
      {"100:00:00", 360000'000'000'000, "360000.000000"},
      // Past six digits the fraction is kept to the microsecond, as ffmpeg reads it.
      {"0:5.1234567", 5'123'456'000, "5.123456"},
      {"1.999999999", 1'999'999'000, "1.999999"},
      {"0.000000999", 0, "0.000000"},
      // The largest offsets that fit in signed 64-bit nanoseconds.
      {"9223372036.854775", 9223372036'854'775'000, "9223372036.854775"},
      {"9223372036.8547759", 9223372036'854'775'000, "9223372036.854775"},
      {"2562047:47:16", 9223372036'000'000'000, "9223372036.000000"},
      {"2562047:47:16.854775999", 9223372036'854'775'000, "9223372036.854775"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseClipOffset(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->nanoseconds(), c.nanoseconds) << c.text;
    EXPECT_EQ(seekText(c.text, parsed.value()), c.seek) << c.text;
    // Seconds alone may be written above 59, as in "3723.25", but the surplus is carried over, so
    // a reader of the fields can rely on minute and second staying below 60.
    EXPECT_LT(parsed->minute, 60) << c.text;
    EXPECT_LT(parsed->second, 60) << c.text;
  }
  // Seconds alone carry over into minutes and hours for the clock's start.
  const auto seconds = parseClipOffset("3725.5");
  ASSERT_TRUE(seconds.has_value());
  // 3725 = 1 * 3600 + 2 * 60 + 5, and the ".5" is padded to 500000 microseconds.
  EXPECT_EQ(seconds->hour, 1);
  EXPECT_EQ(seconds->minute, 2);
  EXPECT_EQ(seconds->second, 5);
  EXPECT_EQ(seconds->microsecond, 500000);
  // The six-digit form and its shorter spellings are one position.
  EXPECT_EQ(parseClipOffset("90")->nanoseconds(), parseClipOffset("1:30.000000")->nanoseconds());
}

// The field named depends on the form written. The same upper limit is blamed on the second for
// "9223372037" and on the hour for "2562047:47:17", which is the same number of seconds. Carrying
// over is for seconds alone: once there is a colon, "1:60" and "60:00" are refused, not turned
// into 2 minutes or 1 hour.
TEST(ClipOffset, WrittenFormsOutOfRange) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"9223372037", R"(parsing time "9223372037": second out of range)"},
      {"9223372036.854776", R"(parsing time "9223372036.854776": second out of range)"},
      {"99999999999999999999999", R"(parsing time "99999999999999999999999": second out of range)"},
      {"2562047:47:17", R"(parsing time "2562047:47:17": hour out of range)"},
      {"2562048:00:00", R"(parsing time "2562048:00:00": hour out of range)"},
      {"1:60", R"(parsing time "1:60": second out of range)"},
      {"60:00", R"(parsing time "60:00": minute out of range)"},
      {"1:60:00.5", R"(parsing time "1:60:00.5": minute out of range)"},
      {"1:00:75", R"(parsing time "1:00:75": second out of range)"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseClipOffset(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

// The three forms are a layout mismatch, a field out of range and extra text after a complete
// reading. Two colons choose the "H:4:5.000000" layout, as in "1:5:", while a text without a colon
// is reported against the two-field one, so "5s" reads 5 as the minute and misses ":". With two
// fields out of range, as in "99:99.000000", the minute is the one reported.
TEST(ClipOffset, ParserMessagesInTheirThreeForms) {
  const struct {
    std::string text;
    // Raw strings, so the backslashes in the last row are characters of the message: a quote or an
    // unprintable byte of the input is shown there as an escape such as \x01, not copied as it is.
    std::string message;
  } cases[] = {
      {"", R"(parsing time "" as "4:5.000000": cannot parse "" as "4")"},
      {"a:0.000000", R"(parsing time "a:0.000000" as "4:5.000000": cannot parse "a:0.000000" as "4")"},
      {"100:0.000000", R"(parsing time "100:0.000000" as "4:5.000000": cannot parse "0:0.000000" as ":")"},
      {"1-5.000000", R"(parsing time "1-5.000000" as "4:5.000000": cannot parse "-5.000000" as ":")"},
      {"1:x.000000", R"(parsing time "1:x.000000" as "4:5.000000": cannot parse "x.000000" as "5")"},
      {"0:5,000000", R"(parsing time "0:5,000000" as "4:5.000000": cannot parse ",000000" as ".000000")"},
      {"0:5.12a456", R"(parsing time "0:5.12a456" as "4:5.000000": cannot parse ".12a456" as ".000000")"},
      {"0:5.+00001", R"(parsing time "0:5.+00001" as "4:5.000000": cannot parse ".+00001" as ".000000")"},
      {"-5", R"(parsing time "-5" as "4:5.000000": cannot parse "-5" as "4")"},
      {"+5", R"(parsing time "+5" as "4:5.000000": cannot parse "+5" as "4")"},
      {".5", R"(parsing time ".5" as "4:5.000000": cannot parse ".5" as "4")"},
      {"5.", R"(parsing time "5." as "4:5.000000": cannot parse "." as ":")"},
      {"1:5:", R"(parsing time "1:5:" as "H:4:5.000000": cannot parse "" as "5")"},
      {"5s", R"(parsing time "5s" as "4:5.000000": cannot parse "s" as ":")"},
      {"1:30 ", R"(parsing time "1:30 " as "4:5.000000": cannot parse " " as ".000000")"},
      {" 0:5.000000", R"(parsing time " 0:5.000000" as "4:5.000000": cannot parse " 0:5.000000" as "4")"},
      {"60:0.000000", R"(parsing time "60:0.000000": minute out of range)"},
      {"99:99.000000", R"(parsing time "99:99.000000": minute out of range)"},
      {"5:60.000000", R"(parsing time "5:60.000000": second out of range)"},
      {"0:5.000000 ", R"(parsing time "0:5.000000 ": extra text:  )"},
      // Ten fraction digits: more than any written form has.
      {"0:5.1234567890", R"(parsing time "0:5.1234567890": extra text: 7890)"},
      {"0:5.", R"(parsing time "0:5." as "4:5.000000": cannot parse "." as ".000000")"},
      {"0:5.1.2", R"(parsing time "0:5.1.2" as "4:5.000000": cannot parse ".1.2" as ".000000")"},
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

// A job's offset is read once, where the request is taken: its text stays
// as written for the lines, and one already read is never read again.
TEST(ClipOffset, ACutOffsetKeepsItsTextAndIsReadOnce) {
  const CutOffset given("1:30");
  EXPECT_EQ(given.text(), "1:30");
  ASSERT_TRUE(given.value());
  EXPECT_EQ(given.value()->nanoseconds(), 90'000'000'000);
  const CutOffset unreadable("1:3x");
  EXPECT_EQ(unreadable.text(), "1:3x");
  // Building a CutOffset from an unreadable text succeeds. The failure is stored and comes out of
  // value(), with the same message a direct parse gives.
  ASSERT_FALSE(unreadable.value());
  EXPECT_EQ(unreadable.value().error().message, parseClipOffset("1:3x").error().message);
  EXPECT_FALSE(CutOffset().value()) << "no offset given";
  // A list row's offset, read there, comes with its position.
  const CutOffset fromRow("01:30.5", ClipOffset{0, 2, 5, 0});
  EXPECT_EQ(fromRow.text(), "01:30.5");
  // The position given differs from the text on purpose of the check: "01:30.5" would read as 90
  // whole seconds, while 2 minutes 5 seconds is 125. Getting 125 shows that the text was not
  // parsed again.
  EXPECT_EQ(fromRow.value()->wholeSeconds(), 125);
}

}  // namespace
}  // namespace virove
