/*
 * Tests the bytes that redraw a status line in place: a carriage return, the text, then an erase
 * to the line's end.
 */
#include "support/terminal.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

TEST(StatusLine, DrawnOverTheLineBeforeAndCutToNeverWrap) {
  EXPECT_EQ(statusLineBytes("encoding  42%", 80), "\rencoding  42%\x1b[K");
  // One column stays free: width 9 leaves 8.
  EXPECT_EQ(statusLineBytes("encoding  42%", 9), "\rencoding\x1b[K");
  EXPECT_EQ(statusLineBytes("encoding", 9), "\rencoding\x1b[K");
  EXPECT_EQ(statusLineBytes("encoding", 1), "\r\x1b[K");
  EXPECT_EQ(statusLineBytes("encoding", 0), "\r\x1b[K");
  // Whole code points only.
  EXPECT_EQ(statusLineBytes("\xc3\xa9t\xc3\xa9", 3), "\r\xc3\xa9t\x1b[K");
}

}  // namespace
}  // namespace virove
