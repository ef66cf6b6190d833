/*
 * Checks that OutputBuffer returns appended bytes unchanged across its block ends, and that it is
 * empty after take or clear.
 */
#include "media/output_buffer.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

TEST(OutputBuffer, KeepsEveryByteInOrderAcrossBlocks) {
  OutputBuffer buffer;
  std::string expected;
  // Pieces of awkward sizes, past several block ends (64 KiB, 128 KiB, ...).
  for (int i = 0; i < 200; ++i) {
    const std::string piece(static_cast<std::size_t>(1000 + i * 37), static_cast<char>('a' + i % 26));
    buffer.append(piece);
    expected += piece;
  }
  // The explicit length carries the leading NUL, so the buffer must go by size and not by
  // terminator.
  buffer.append(std::string_view("\0tail", 5));
  expected.append("\0tail", 5);
  EXPECT_EQ(buffer.size(), expected.size());
  EXPECT_EQ(buffer.take("<", ">"), "<" + expected + ">");
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.take(), "");
}

TEST(OutputBuffer, ClearDropsEverything) {
  OutputBuffer buffer;
  // 300000 bytes reach past four 64 KiB ends, so several blocks have to be dropped.
  buffer.append(std::string(300000, 'x'));
  buffer.clear();
  EXPECT_EQ(buffer.size(), 0u);
  buffer.append("y");
  EXPECT_EQ(buffer.take("a", "b"), "ayb");
}

}  // namespace
}  // namespace virove
