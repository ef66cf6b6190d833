/*
 * Checks the command-line parser against the program's real option table, along with its integer
 * reader and usage text. registerOptions ties a FlagSet to an Options object, so a successful
 * parse is seen in that object's fields. parse returns nothing on success and a Failure otherwise,
 * and a Failure with an empty message means that help was asked for. Tests that loop over
 * spellings register a fresh pair each time where a value left by an earlier parse could hide a
 * mistake.
 */
#include "cli/flag_set.h"

#include <limits>

#include <gtest/gtest.h>

#include "cli/option_registration.h"

namespace virove {
namespace {

// Registration runs in the constructor body, when both members exist. values is not reset between
// parse calls, so a test that parses more than once sees what earlier calls stored.
class FlagSetTest : public ::testing::Test {
 protected:
  FlagSetTest() { registerOptions(flags, values); }

  std::optional<FlagSet::Failure> parse(std::vector<std::string> args) { return flags.parse(args); }

  Options values;
  FlagSet flags;
};

TEST_F(FlagSetTest, SyntaxRules) {
  // One or two dashes; "=" or the next argument for values.
  ASSERT_FALSE(parse({"-input=a.mp4", "--target", "b.mp4", "--size=12.5", "-cut-from", "0:1.000000"}));
  EXPECT_EQ(values.inputPath, "a.mp4");
  EXPECT_EQ(values.targetPath, "b.mp4");
  EXPECT_EQ(values.targetVideoSize, "12.5");
  EXPECT_EQ(values.cutTimeBegin, "0:1.000000");
}

TEST_F(FlagSetTest, ValuesMayLookLikeOptionsOrBeEmpty) {
  // An option that needs a value takes the next argument whatever it looks like, so -batch becomes
  // the input path and the switch stays off. Only the first "=" splits name from value, which
  // leaves a=b whole.
  ASSERT_FALSE(parse({"-input", "-batch", "-target=", "-crop-video=a=b"}));
  EXPECT_EQ(values.inputPath, "-batch");
  EXPECT_FALSE(values.batchMode);
  EXPECT_EQ(values.targetPath, "");
  EXPECT_EQ(values.cropVideo, "a=b");
}

TEST_F(FlagSetTest, SwitchesTakeValuesOnlyWithEquals) {
  // A switch does not take the next argument, so "false" is a plain argument here. Parsing ends
  // there and -debug is never read.
  ASSERT_FALSE(parse({"-batch", "-print-time", "false", "-debug"}));
  EXPECT_TRUE(values.batchMode);
  EXPECT_TRUE(values.printTimestamp);  // "false" ended the options
  EXPECT_FALSE(values.debugMode);

  // -batch starts out false and -print-time starts out true, so each loop shows the word really
  // changing the field.
  for (const char* word : {"1", "t", "T", "true", "TRUE", "True"}) {
    Options v;
    FlagSet f;
    registerOptions(f, v);
    ASSERT_FALSE(f.parse({std::string("-batch=") + word})) << word;
    EXPECT_TRUE(v.batchMode) << word;
  }
  for (const char* word : {"0", "f", "F", "false", "FALSE", "False"}) {
    Options v;
    FlagSet f;
    registerOptions(f, v);
    ASSERT_FALSE(f.parse({std::string("-print-time=") + word})) << word;
    EXPECT_FALSE(v.printTimestamp) << word;
  }
}

TEST_F(FlagSetTest, ParsingStopsAtNonOptionLoneDashAndDoubleDash) {
  // Stopping early is no failure: parse still reports success and the arguments after the stop are
  // simply left unread.
  ASSERT_FALSE(parse({"-input=a", "file", "-target=x"}));
  EXPECT_EQ(values.targetPath, "");
  ASSERT_FALSE(parse({"-", "-target=x"}));
  EXPECT_EQ(values.targetPath, "");
  ASSERT_FALSE(parse({"--", "-target=x"}));
  EXPECT_EQ(values.targetPath, "");
  ASSERT_FALSE(parse({"-input=b", "-input=c"}));
  EXPECT_EQ(values.inputPath, "c");  // last value wins
}

TEST_F(FlagSetTest, FailureMessages) {
  // An undefined option is reported with one dash and without its value, however it was typed,
  // while a syntax error quotes the whole argument. The number 9223372036854775808 is one above
  // the 64-bit maximum, hence a range error and not a parse error. Unprintable bytes are shown as
  // \x escapes. An empty value is fine for a string option but not for a switch.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"---input=a"}, "bad flag syntax: ---input=a"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-input"}, "flag needs an argument: -input"},
      {{"-video-metadata-timezone"}, "flag needs an argument: -video-metadata-timezone"},
      {{"-video-metadata-timezone=ten"},
       "invalid value \"ten\" for flag -video-metadata-timezone: parse error"},
      {{"-force-start-timestamp", "9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -force-start-timestamp: value out of range"},
      {{"-force-start-timestamp=\x01\xff"},
       "invalid value \"\\x01\\xff\" for flag -force-start-timestamp: parse error"},
      {{"-batch=yes"}, "invalid boolean value \"yes\" for -batch: parse error"},
      {{"-print-time="}, "invalid boolean value \"\" for -print-time: parse error"},
  };
  for (const auto& c : cases) {
    Options v;
    FlagSet f;
    registerOptions(f, v);
    const auto failure = f.parse(c.args);
    ASSERT_TRUE(failure) << c.message;
    EXPECT_EQ(failure->message, c.message);
  }
  for (const char* help : {"-h", "-help", "--help", "-h=1"}) {
    const auto failure = parse({help});
    ASSERT_TRUE(failure) << help;
    EXPECT_EQ(failure->message, "") << help;
  }
}

TEST(IntLiteral, BasesSignsUnderscoresAndRange) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // A null error marks text that must parse. A leading 0 means octal, so 010 is 8 and 08 is
  // refused for its digit. An underscore may stand between digits or right after a base prefix,
  // but not first, last or doubled. The range is checked with the sign: 9223372036854775808 fits
  // only when negative, and 0xFFFFFFFFFFFFFFFF is out of range where wrapping would give -1.
  const struct {
    const char* text;
    std::int64_t value;
    const char* error;
  } cases[] = {
      {"86400", 86400, nullptr},
      {"-1", -1, nullptr},
      {"+7", 7, nullptr},
      {"010", 8, nullptr},
      {"0", 0, nullptr},
      {"-0", 0, nullptr},
      {"0x1F", 31, nullptr},
      {"0X1f", 31, nullptr},
      {"0o17", 15, nullptr},
      {"0O17", 15, nullptr},
      {"0b101", 5, nullptr},
      {"0B101", 5, nullptr},
      {"1_000_000", 1000000, nullptr},
      {"0x_1F", 31, nullptr},
      {"0_7", 7, nullptr},
      {"9223372036854775807", kMax, nullptr},
      {"-9223372036854775808", kMin, nullptr},
      {"-0x8000000000000000", kMin, nullptr},
      {"9223372036854775808", 0, "value out of range"},
      {"-9223372036854775809", 0, "value out of range"},
      {"99999999999999999999999", 0, "value out of range"},
      {"0xFFFFFFFFFFFFFFFF", 0, "value out of range"},
      {"", 0, "parse error"},
      {"-", 0, "parse error"},
      {"08", 0, "parse error"},
      {"0x", 0, "parse error"},
      {"0b2", 0, "parse error"},
      {"1__0", 0, "parse error"},
      {"_1", 0, "parse error"},
      {"1_", 0, "parse error"},
      {"- 1", 0, "parse error"},
      {" 1", 0, "parse error"},
      {"1.0", 0, "parse error"},
      {"--1", 0, "parse error"},
  };
  for (const auto& c : cases) {
    const IntParse parsed = parseInt64Literal(c.text);
    if (c.error == nullptr) {
      EXPECT_FALSE(parsed.error) << c.text;
      EXPECT_EQ(parsed.value, c.value) << c.text;
    } else {
      // Stops the test before the next line would dereference an empty error. The value of a
      // failed parse is not checked, so the 0 in those rows means nothing.
      ASSERT_TRUE(parsed.error) << c.text;
      EXPECT_EQ(*parsed.error, c.error) << c.text;
    }
  }
}

TEST(Usage, ListingIsByteForByte) {
  Options values;
  FlagSet flags;
  registerOptions(flags, values);
  // Options are listed by name. String defaults are quoted and others bare, while a switch that is
  // off by default, such as -batch, shows none. The "(default ...)" part is appended to the help
  // text, which is why -print-time mentions its default twice. Help lines start with four spaces
  // and a tab, so an editor that converts tabs would break the match.
  const std::string expected =
      "Usage of ./virove:\n"
      "  -batch\n"
      "    \tif true, read csv file\n"
      "  -bin-ffmpeg string\n"
      "    \tbin-ffmpeg (default \"/usr/local/bin/ffmpeg\")\n"
      "  -bin-ffprobe string\n"
      "    \tbin-ffprobe (default \"/usr/local/bin/ffprobe\")\n"
      "  -crop-video x,y,w,h\n"
      "    \tdefault disabled, config format by x,y,w,h, ex: -crop-video=10,20,50,100\n"
      "  -cut-from string\n"
      "    \tCut video from time, ex: 0:0.123456\n"
      "  -cut-to string\n"
      "    \tCut video end time, ex: 3:5.678912\n"
      "  -debug\n"
      "    \tdebug mode\n"
      "  -detect-time\n"
      "    \tdetect video time, use with inputPath\n"
      "  -force-start-timestamp int\n"
      "    \tforce assign start timestamp\n"
      "  -input string\n"
      "    \tInput CSV or video file path\n"
      "  -postfix string\n"
      "    \tpostfix filename for processed video (default \"v_\")\n"
      "  -print-time\n"
      "    \tif false, virove will not print timestamp, default true (default true)\n"
      "  -screenshot\n"
      "    \tif true, cut 1 frame only for screenshot\n"
      "  -size string\n"
      "    \tdesired compressed size\n"
      "  -target string\n"
      "    \tTarget folder path\n"
      "  -test-font-path\n"
      "    \tTest Font Path and print OS info\n"
      "  -video-metadata-timezone int\n"
      "    \ttime zone of video metadata, default should be 0 (UTC) (default 10)\n";
  EXPECT_EQ(flags.usage("./virove"), expected);
}

}  // namespace
}  // namespace virove
