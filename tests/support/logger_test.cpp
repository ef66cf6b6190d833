#include "support/logger.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

TEST(KeyValueLine, BareOrQuotedValues) {
  const struct {
    const char* time;
    LogLevel level;
    std::string message;
    const char* expected;
  } cases[] = {
      {"2019-10-05T14:03:22+10:00", LogLevel::Info, "Running in OS=linux",
       "time=\"2019-10-05T14:03:22+10:00\" level=info msg=\"Running in OS=linux\"\n"},
      {"2019-10-05T04:03:22Z", LogLevel::Error, "plain-text_1.2/@^+",
       "time=\"2019-10-05T04:03:22Z\" level=error msg=plain-text_1.2/@^+\n"},
      {"2019-10-05T04:03:22Z", LogLevel::Debug, "Datatime result: x\n",
       "time=\"2019-10-05T04:03:22Z\" level=debug msg=\"Datatime result: x\\n\"\n"},
      {"2019-10-05T04:03:22Z", LogLevel::Warning, "", "time=\"2019-10-05T04:03:22Z\" level=warning msg=\n"},
      {"2019-10-05T04:03:22Z", LogLevel::Info, "a \"b\" \\c\x01",
       "time=\"2019-10-05T04:03:22Z\" level=info msg=\"a \\\"b\\\" \\\\c\\x01\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatKeyValueLine(c.time, c.level, c.message), c.expected);
  }
}

TEST(TerminalLine, ColourLevelElapsedAndPaddedMessage) {
  EXPECT_EQ(formatTerminalLine(LogLevel::Info, 3, "hello"),
            "\x1b[36mINFO\x1b[0m[0003] hello" + std::string(39, ' ') + " \n");
  EXPECT_EQ(formatTerminalLine(LogLevel::Error, 12345, "boom\n"),
            "\x1b[31mERRO\x1b[0m[12345] boom" + std::string(40, ' ') + " \n");
  EXPECT_EQ(formatTerminalLine(LogLevel::Warning, 0, "w"),
            "\x1b[33mWARN\x1b[0m[0000] w" + std::string(43, ' ') + " \n");
  EXPECT_EQ(formatTerminalLine(LogLevel::Debug, 0, "d"),
            "\x1b[37mDEBU\x1b[0m[0000] d" + std::string(43, ' ') + " \n");
  // Only one trailing line end is dropped; padding counts code points.
  EXPECT_EQ(formatTerminalLine(LogLevel::Info, 0, "two\n\n"),
            "\x1b[36mINFO\x1b[0m[0000] two\\n" + std::string(39, ' ') + " \n");
  EXPECT_EQ(formatTerminalLine(LogLevel::Info, 0, "caf\xc3\xa9"),
            "\x1b[36mINFO\x1b[0m[0000] caf\xc3\xa9" + std::string(40, ' ') + " \n");
  const std::string longMessage(60, 'x');
  EXPECT_EQ(formatTerminalLine(LogLevel::Info, 0, longMessage),
            "\x1b[36mINFO\x1b[0m[0000] " + longMessage + " \n");
}

TEST(TerminalLine, ControlCharactersOfTheMessageAreEscaped) {
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"title \x1b]0;owned\x07 clear \x1b[2J", "title \\x1b]0;owned\\x07 clear \\x1b[2J"},
      {"a\nb\rc\td", "a\\nb\\rc\td"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"csi \xc2\x9b" "2J next \xc2\x85", "csi \\u009b2J next \\u0085"},
      {"lone \x9b" "2J", "lone \\x9b2J"},
      {"latin-1 caf\xe9, utf-8 caf\xc3\xa9 \xc2\xa0", "latin-1 caf\xe9, utf-8 caf\xc3\xa9 \xc2\xa0"},
  };
  for (const auto& c : cases) {
    const std::string line = formatTerminalLine(LogLevel::Info, 0, c.message);
    const std::string prefix = "\x1b[36mINFO\x1b[0m[0000] ";
    ASSERT_TRUE(line.starts_with(prefix + c.shown)) << line;
    const std::string rest = line.substr(prefix.size() + c.shown.size());
    EXPECT_EQ(rest.find_first_not_of(' '), rest.size() - 1) << line;
    EXPECT_EQ(rest.back(), '\n');
  }
  // The key=value form keeps its own quoting, byte for byte.
  EXPECT_EQ(formatKeyValueLine("2019-10-05T04:03:22Z", LogLevel::Info, "a\x1b[2J\xc2\x9b"),
            "time=\"2019-10-05T04:03:22Z\" level=info msg=\"a\\x1b[2J\\u009b\"\n");
}

}  // namespace
}  // namespace virove
