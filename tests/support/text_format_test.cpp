/*
 * These tests compare the text helpers' output exactly, for numbers, quoted strings, lists and
 * UTF-8 repair. Each test stands alone and most walk a table of inputs. Floating-point results are
 * given as the characters expected, since a different spelling of the same value would also be a
 * failure.
 */
#include "support/text_format.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace virove {
namespace {

// The digits are as few as still give back the same double: 0.1 + 0.2 needs 17 of them, 1e100 one.
// The exponent form starts below 0.0001 and from 1e6 up, with at least two exponent digits, so
// 999999 is plain and a million is 1e+06.
TEST(FormatG, ShortestFormWithExponentOutsideTheUsualRange) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {90.5, "90.5"},
      {5, "5"},
      {0, "0"},
      {-3.5, "-3.5"},
      {0.0001, "0.0001"},
      {0.00009, "9e-05"},
      {1e-06, "1e-06"},
      {99e-6, "9.9e-05"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e100, "1e+100"},
      {-1e-300, "-1e-300"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatG(c.value), c.expected) << "value " << c.value;
  }
}

// Halves are exact in binary, so these are true ties and go to the even neighbour: 1364.5 gives
// 1364, 1365.5 gives 1366 and 0.5 gives 0. Infinities and NaN ignore the digit count.
TEST(FormatFixed, RoundsToNearestWithTiesToEven) {
  const struct {
    double value;
    int digits;
    const char* expected;
  } cases[] = {
      {1364.5, 0, "1364"},
      {1365.5, 0, "1366"},
      {1365.33, 0, "1365"},
      {2262.98, 0, "2263"},
      {0.5, 0, "0"},
      {-1365.3333, 0, "-1365"},
      {90.5, 6, "90.500000"},
      {-60, 6, "-60.000000"},
      {0, 6, "0.000000"},
      {1e-7, 6, "0.000000"},
      {1e20, 0, "100000000000000000000"},
      {std::numeric_limits<double>::infinity(), 0, "+Inf"},
      {-std::numeric_limits<double>::infinity(), 6, "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), 0, "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFixed(c.value, c.digits), c.expected) << "value " << c.value;
  }
}

TEST(Quote, EscapesWhatWouldBreakTheQuotedText) {
  const struct {
    std::string input;
    const char* expected;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nend\ttab\r", R"("line\nend\ttab\r")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", R"("bad\xff")"},
      {"\xc2\x85", R"("\u0085")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      // Only graphic characters and the ASCII space stand unescaped.
      {"\xc2\xa0", R"("\u00a0")"},                 // no-break space
      {"\xe3\x80\x80", R"("\u3000")"},             // ideographic space
      {"\xcd\xb8", R"("\u0378")"},                 // unassigned
      {"\xef\xbb\xbf", R"("\ufeff")"},             // format character
      {"\xee\x80\x80", R"("\ue000")"},             // private use
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},     // tag character
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},     // noncharacter
      {"e\xcc\x81 \xe2\x82\xac \xf0\x9f\x98\x80 \xd9\xa3", "\"e\xcc\x81 \xe2\x82\xac \xf0\x9f\x98\x80 \xd9\xa3\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.input), c.expected) << "input " << c.input;
  }
}

// Elements are neither quoted nor escaped, so a path with a space looks like two elements, and an
// empty one leaves only its separator. The text is not meant to be split again.
TEST(RenderList, BracketsSpaceSeparatedUnquotedElements) {
  EXPECT_EQ(renderList({}), "[]");
  EXPECT_EQ(renderList({"/Library/Fonts/Arial.ttf", "/Library/Fonts/Arial Unicode.ttf"}),
            "[/Library/Fonts/Arial.ttf /Library/Fonts/Arial Unicode.ttf]");
  EXPECT_EQ(renderList({"", "a"}), "[ a]");
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  // Each invalid byte gets its own replacement character, so the three bytes of a surrogate give
  // three and a character cut after two bytes gives two.
  EXPECT_EQ(toValidUtf8("Canon \xe9t\xe9"), "Canon \xEF\xBF\xBDt\xEF\xBF\xBD");
  EXPECT_EQ(toValidUtf8("ok \xc3\xa9"), "ok \xc3\xa9");
  EXPECT_EQ(toValidUtf8("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(toValidUtf8("\xe2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // truncated
  // Five bytes, four code points.
  EXPECT_EQ(codePointCount("caf\xc3\xa9"), 4u);
}

}  // namespace
}  // namespace virove
