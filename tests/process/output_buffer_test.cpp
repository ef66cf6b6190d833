/*
 * Checks that OutputBuffer gives back what was appended. Pieces go in through append, and take
 * returns them in order between a given prefix and suffix and leaves the buffer empty. With
 * keepLast set, early bytes may be dropped, and dropped() together with size() must still account
 * for every byte given.
 */
#include "process/output_buffer.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace virove {
namespace {

TEST(OutputBuffer, KeepsEveryByteInOrderAcrossBlocks) {
  OutputBuffer buffer;
  std::string expected;
  // Pieces of awkward sizes, past several block ends (64 KiB, 128 KiB, ...).
  for (int i = 0; i < 200; ++i) {
    // Lengths run from 1000 to 8363 bytes, 936,300 in all, so pieces straddle block ends at
    // varying places.
    const std::string piece(static_cast<std::size_t>(1000 + i * 37), static_cast<char>('a' + i % 26));
    buffer.append(piece);
    expected += piece;
  }
  // The explicit length keeps the leading NUL. Built from the bare literal, the view would end at
  // that NUL and be empty.
  buffer.append(std::string_view("\0tail", 5));
  expected.append("\0tail", 5);
  EXPECT_EQ(buffer.size(), expected.size());
  EXPECT_EQ(buffer.take("<", ">"), "<" + expected + ">");
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.take(), "");
}

TEST(OutputBuffer, KeepingTheLastPartHoldsAboutThatMuchAndSaysWhatWasLeftOut) {
  // Lines of 1000 bytes, far more of them than are kept.
  const std::size_t keep = std::size_t{1} << 20;
  std::string line(999, 'e');
  line += '\n';
  OutputBuffer buffer;
  buffer.keepLast(keep);
  std::size_t given = 0;
  std::size_t mostHeld = 0;
  for (int i = 0; i < 20000; ++i) {
    buffer.append(line);
    given += line.size();
    mostHeld = std::max(mostHeld, buffer.size());
  }
  buffer.append("the cause\n");
  given += 10;
  // The buffer may run over by an eighth of the limit plus one line: 1,048,576 + 131,072 + 1000
  // bytes.
  EXPECT_LE(mostHeld, keep + keep / 8 + line.size());
  EXPECT_GE(buffer.size(), keep);
  EXPECT_EQ(buffer.dropped() + buffer.size(), given);

  const std::string text = buffer.take("<", ">");
  ASSERT_TRUE(text.starts_with("<[")) << text.substr(0, 80);
  const std::size_t markerEnd = text.find('\n');
  // Skips "<["; stoul then stops at the first character that is not a digit.
  const std::size_t leftOut = std::stoul(text.substr(2));
  EXPECT_EQ(text.substr(1, markerEnd), "[" + std::to_string(leftOut) + " earlier bytes left out]\n");
  // The kept part starts at a line start, is at least as long as asked, and
  // with what was left out makes up everything.
  const std::string kept = text.substr(markerEnd + 1, text.size() - markerEnd - 2);
  EXPECT_TRUE(kept.starts_with(line)) << kept.substr(0, 80);
  EXPECT_TRUE(kept.ends_with(line + "the cause\n"));
  // Starting at a line start may cost up to one line of the kept part.
  EXPECT_GE(kept.size(), keep - line.size());
  EXPECT_EQ(leftOut + kept.size(), given);
  EXPECT_TRUE(text.ends_with(">"));
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.dropped(), 0u);
}

TEST(OutputBuffer, KeepingTheLastPartChangesNothingBelowIt) {
  OutputBuffer buffer;
  buffer.keepLast(std::size_t{1} << 20);
  // Exactly the limit, the largest text that must come through whole.
  const std::string text(1 << 20, 'x');
  buffer.append(text);
  EXPECT_EQ(buffer.dropped(), 0u);
  EXPECT_EQ(buffer.take("a", "b"), "a" + text + "b");
}

TEST(OutputBuffer, ClearDropsEverything) {
  OutputBuffer buffer;
  buffer.append(std::string(300000, 'x'));
  buffer.clear();
  EXPECT_EQ(buffer.size(), 0u);
  buffer.append("y");
  EXPECT_EQ(buffer.take("a", "b"), "ayb");
}

}  // namespace
}  // namespace virove
