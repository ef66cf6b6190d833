/*
 * These tests pin down which texts count as a number and that neither reading nor formatting
 * numbers follows the process's locale. The whole text must be a number, with nothing before or
 * after it.
 */
#include "support/float_parse.h"

#include <cmath>

#include <gtest/gtest.h>

#include "support/text_format.h"
#include "test_support/locale.h"

namespace virove {
namespace {

// Hexadecimal forms may carry a binary exponent: 0x1.8p1 is 1.5 times 2, so 3. A value too small
// for a double, such as 1e-400, is accepted as 0.
TEST(ParseFloat64, AcceptsTheStandardForms) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"20", 20},   {"12.5", 12.5},  {"+3", 3},      {"-2.25", -2.25}, {".5", 0.5},
      {"5.", 5},    {"1e3", 1000},   {"1E-2", 0.01}, {"2.5e+1", 25},   {"0x1.8p1", 3},
      {"0X10", 16}, {"0x.8p0", 0.5}, {"1e-400", 0},  {"007", 7},
  };
  for (const auto& c : cases) {
    const auto parsed = parseFloat64(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
  for (const char* text : {"inf", "Infinity", "-INF", "+iNfInItY"}) {
    const auto parsed = parseFloat64(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_TRUE(std::isinf(*parsed)) << text;
  }
  for (const char* text : {"nan", "NaN", "-NAN"}) {
    // A NaN is unequal even to itself, so it needs isnan.
    const auto parsed = parseFloat64(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_TRUE(std::isnan(*parsed)) << text;
  }
}

// Too large is refused, unlike too small: 1e400 does not become infinity, although the word "inf"
// is accepted.
TEST(ParseFloat64, RejectsBlanksGarbageAndOverflow) {
  for (const char* text : {"",        " 20",    "20 ",   "2 0",    "\t1",       "abc", "1e",   "1e+",
                           "e5",      ".",      "+",     "--1",    "1.2.3",     "0x",  "0x1p", "1_000",
                           "infinit", "nan(1)", "1e400", "-1e400", "0x1p99999", "12MB"}) {
    EXPECT_FALSE(parseFloat64(text).has_value()) << "'" << text << "'";
  }
}

TEST(ParseFloat64, NumberTextsDoNotFollowTheLocale) {
  testing::ScopedCommaLocale comma;
  // Without a comma locale in force the checks below would pass and prove nothing.
  ASSERT_TRUE(comma.active()) << comma.problem();
  EXPECT_EQ(parseFloat64("12.5"), 12.5);
  EXPECT_EQ(parseFloat64("0x1.8p3"), 12.0);
  EXPECT_EQ(parseFloat64("1e-3"), 0.001);
  EXPECT_FALSE(parseFloat64("12,5").has_value());
  EXPECT_EQ(formatG(1810.39), "1810.39");
  EXPECT_EQ(formatG(1e-06), "1e-06");
  EXPECT_EQ(formatFixed(90.5, 6), "90.500000");
  EXPECT_EQ(formatFixed(1364.5, 0), "1364");
}

}  // namespace
}  // namespace virove
