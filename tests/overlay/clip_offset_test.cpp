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
    ASSERT_FALSE(parsed.err) << c.text << ": " << parsed.err->message;
    EXPECT_EQ(parsed.value.minute, c.minute) << c.text;
    EXPECT_EQ(parsed.value.second, c.second) << c.text;
    EXPECT_EQ(parsed.value.microsecond, c.micro) << c.text;
  }
  EXPECT_EQ(parseClipOffset("1:35.500000").value.nanoseconds(), 95'500'000'000);
}

TEST(ClipOffset, ParserMessagesInTheirThreeForms) {
  const struct {
    std::string text;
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
      {"\"q\x01\xff", R"(parsing time "\"q\x01\xff" as "4:5.000000": cannot parse "\"q\x01\xff" as "4")"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseClipOffset(c.text);
    ASSERT_TRUE(parsed.err) << c.text;
    EXPECT_EQ(parsed.err->message, c.message);
  }
}

}  // namespace
}  // namespace virove
