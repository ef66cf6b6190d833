/*
 * These tests fix the exact bytes of the two forms of a log line, the key=value form and the
 * coloured terminal form. Both formatters are given the time or the elapsed count as an argument,
 * so their output can be compared whole. logParts takes its own time and is checked through a
 * console that records the error stream. Large messages are compared with the same text quoted in
 * one go or rendered in small pieces, because rendering by pieces must not change a byte.
 */
#include "support/logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text_format.h"
#include "test_support/recording_console.h"

namespace virove {
namespace {

// A value stands bare while it holds only letters, digits and the characters -._/@^+, or nothing
// at all. The colons in the time are what put it in quotes.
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

// Messages are padded to 44 code points, then a space and a line end follow: "hello" gets 39
// spaces, "boom" 40. Level names are cut to four letters, and the count has at least four digits
// but is never cut, as 12345 shows.
TEST(TerminalLine, ColourLevelElapsedAndPaddedMessage) {
  EXPECT_EQ(formatTerminalLine(LogLevel::Info, 3, "hello"),
            "\x1b[36mINFO\x1b[0m[0003] hello" + std::string(39, ' ') + " \n");
  EXPECT_EQ(formatTerminalLine(LogLevel::Error, 12345, "boom\n"),
            "\x1b[31mERRO\x1b[0m[12345] boom" + std::string(40, ' ') + " \n");
  EXPECT_EQ(formatTerminalLine(LogLevel::Warning, 0, "w"),
            "\x1b[33mWARN\x1b[0m[0000] w" + std::string(43, ' ') + " \n");
  EXPECT_EQ(formatTerminalLine(LogLevel::Debug, 0, "d"),
            "\x1b[37mDEBU\x1b[0m[0000] d" + std::string(43, ' ') + " \n");
  // Only one trailing line end is dropped; padding counts code points, a
  // line end inside the message as one.
  EXPECT_EQ(formatTerminalLine(LogLevel::Info, 0, "two\n\n"),
            "\x1b[36mINFO\x1b[0m[0000] two\n" + std::string(40, ' ') + " \n");
  EXPECT_EQ(formatTerminalLine(LogLevel::Info, 0, "caf\xc3\xa9"),
            "\x1b[36mINFO\x1b[0m[0000] caf\xc3\xa9" + std::string(40, ' ') + " \n");
  // Past 44 code points there is no padding, and the message is not shortened.
  const std::string longMessage(60, 'x');
  EXPECT_EQ(formatTerminalLine(LogLevel::Info, 0, longMessage),
            "\x1b[36mINFO\x1b[0m[0000] " + longMessage + " \n");
}

TEST(TerminalLine, ControlCharactersOfTheMessageAreEscaped) {
  const struct {
    // A std::string with an explicit length can hold the zero byte, where a plain literal would
    // end. Some literals are split in two because a \x escape would otherwise take the following 2
    // as another hex digit.
    std::string message;
    std::string shown;
  } cases[] = {
      {"title \x1b]0;owned\x07 clear \x1b[2J", "title \\x1b]0;owned\\x07 clear \\x1b[2J"},
      // Line ends stay line ends; a carriage return would overwrite the line.
      {"a\nb\rc\td", "a\nb\\rc\td"},
      {"ffmpeg said:\n  line one\r\n  line two", "ffmpeg said:\n  line one\\r\n  line two"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"csi \xc2\x9b" "2J next \xc2\x85", "csi \\u009b2J next \\u0085"},
      {"lone \x9b" "2J", "lone \\x9b2J"},
      {"latin-1 caf\xe9, utf-8 caf\xc3\xa9 \xc2\xa0", "latin-1 caf\xe9, utf-8 caf\xc3\xa9 \xc2\xa0"},
  };
  for (const auto& c : cases) {
    const std::string line = formatTerminalLine(LogLevel::Info, 0, c.message);
    const std::string prefix = "\x1b[36mINFO\x1b[0m[0000] ";
    // ASSERT, because the substr below relies on the line being at least this long.
    ASSERT_TRUE(line.starts_with(prefix + c.shown)) << line;
    const std::string rest = line.substr(prefix.size() + c.shown.size());
    // The first character that is not a space must be the last one, so only padding and one line
    // end follow the message.
    EXPECT_EQ(rest.find_first_not_of(' '), rest.size() - 1) << line;
    EXPECT_EQ(rest.back(), '\n');
  }
  // The key=value form keeps its own quoting, byte for byte.
  EXPECT_EQ(formatKeyValueLine("2019-10-05T04:03:22Z", LogLevel::Info, "a\x1b[2J\xc2\x9b"),
            "time=\"2019-10-05T04:03:22Z\" level=info msg=\"a\\x1b[2J\\u009b\"\n");
}

// About 200 KiB of text whose multi-byte characters, escapes and invalid
// bytes fall on and around every 64 KiB boundary, where large messages are
// rendered piece by piece.
std::string largeMixedText() {
  // 20 bytes with characters of one to four bytes, a line end, a quote, a backslash, control
  // characters and an invalid byte.
  const std::string unit = "ab\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\n\"\\\x1b\xc2\x9b\xff q";
  std::string text;
  while (text.size() < 200 * 1024) {
    text += unit;
    // Zero to six extra letters shift each unit against the boundaries. After the first unit the
    // length is 20, so six are added and the next unit starts at 26.
    text += std::string(text.size() % 7, 'x');
  }
  return text;
}

TEST(KeyValueLine, ALargeMessageRendersAsTheWholeTextQuoted) {
  const std::string text = largeMixedText();
  EXPECT_EQ(formatKeyValueLine("t", LogLevel::Info, text), "time=t level=info msg=" + quote(text) + "\n");
  // Whether to quote is one decision for the whole message, so a long plain one must stay bare
  // throughout.
  const std::string bare(150 * 1024, 'o');
  EXPECT_EQ(formatKeyValueLine("t", LogLevel::Info, bare), "time=t level=info msg=" + bare + "\n");
}

TEST(TerminalLine, ALargeMessageRendersAsItsPiecesDo) {
  const std::string text = largeMixedText();
  const std::string prefix = "\x1b[36mINFO\x1b[0m[0000] ";
  // Takes off the prefix and the closing space and line end, two characters. Padding would stay in
  // the result, so this suits messages of at least 44 code points.
  const auto body = [&](const std::string& message) {
    const std::string line = formatTerminalLine(LogLevel::Info, 0, message);
    EXPECT_TRUE(line.starts_with(prefix));
    EXPECT_TRUE(line.ends_with(" \n"));
    return line.substr(prefix.size(), line.size() - prefix.size() - 2);
  };
  // Rendered in small pieces that end after a space, so at a character.
  std::string expected;
  std::size_t start = 0;
  while (start < text.size()) {
    // A piece cut at a space is at least 101 bytes long, which in this text is more than 44 code
    // points, so no padding gets in between pieces.
    std::size_t end = text.find(' ', start + 100);
    end = end == std::string::npos ? text.size() : end + 1;
    expected += body(text.substr(start, end - start));
    start = end;
  }
  EXPECT_EQ(body(text), expected);
}

TEST(LogParts, PartsAreLoggedAsTheirJoinedMessage) {
  const std::string text = largeMixedText();
  const struct {
    std::vector<std::string> parts;
  } cases[] = {
      {{"Dump ffmpeg result: ", text}},
      {{"screenshot command error: ", text, "\n"}},
      {{"small ", "", "parts"}},
      {{"bare-", std::string(100 * 1024, 'b')}},
  };
  testing::RecordingConsole console;
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& part : c.parts) {
      joined += part;
    }
    // The parts are passed as a braced list, whose length is fixed in the source, so two and three
    // parts need separate calls.
    if (c.parts.size() == 2) {
      logParts(LogLevel::Error, {c.parts[0], c.parts[1]});
    } else {
      logParts(LogLevel::Error, {c.parts[0], c.parts[1], c.parts[2]});
    }
    const std::string written = console.takeErr();
    // time="<rfc 3339>" level=...: the time is whatever the line says.
    const std::size_t timeEnd = written.find(' ');
    ASSERT_NE(timeEnd, std::string::npos);
    // The opening time=" is 6 characters and the closing quote stands just before the space, so
    // the time is timeEnd - 7 characters long. This works because the time itself holds no space.
    const std::string time = written.substr(6, timeEnd - 7);
    EXPECT_EQ(written, formatKeyValueLine(time, LogLevel::Error, joined)) << c.parts[0];
  }
}

}  // namespace
}  // namespace virove
