/*
 * Checks how a failed tool's standard error is boiled down. describeToolFailure fills in an
 * Error's brief line, the lines leading up to it and the command, and leaves its message alone.
 * withContext then has to carry its prefix into both the message and the brief line.
 */
#include "process/tool_failure.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

TEST(ToolFailure, TheCauseInOneLineTheLinesBeforeItAndTheCommand) {
  // Longer than the 240 bytes at which the brief line is cut. In the last case a two-byte
  // character follows 239 x's and would straddle byte 240, so the cut falls back to 239 rather
  // than split it.
  const std::string longLine(300, 'x');
  const struct {
    std::string name;
    std::string stderrText;
    std::string reason;
    std::string brief;
    std::string toolLines;
  } cases[] = {
      {"nothing written", "", "exit status 1", "ffprobe, exit status 1", ""},
      {"one line", "virove-ffmpeg: refusing to encode: the bitrate \"-819K\" is not a positive number\n",
       "exit status 1",
       "virove-ffmpeg: refusing to encode: the bitrate \"-819K\" is not a positive number (ffprobe, exit status 1)",
       ""},
      {"the last line is the cause, progress and pass markers are none",
       "virove-ffmpeg: pass 1/3\nframe=   10 fps=0.0 q=0.0 size=0kB time=00:00:00.33 bitrate=N/A speed=0.6x\r"
       "[crop @ 0x1] Undefined constant or missing '(' in 'c'\r\nError reinitializing filters!\n\n"
       "frame=   12 fps=0.0\r   size=  0kB time=N/A\rvirove-ffmpeg: attempt 3/3\n",
       "signal: killed", "Error reinitializing filters! (ffprobe, signal: killed)",
       "[crop @ 0x1] Undefined constant or missing '(' in 'c'\n"},
      {"ffmpeg's banner says nothing of the failure",
       "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\n  built with gcc 12\n"
       "  configuration: --prefix=/usr\n  libavutil      57. 28.100 / 57. 28.100\n"
       "  libpostproc    56.  6.100 / 56.  6.100\nUnrecognized option 'allow_sw'.\n"
       "Error splitting the argument list: Option not found\n",
       "exit status 1", "Error splitting the argument list: Option not found (ffprobe, exit status 1)",
       "Unrecognized option 'allow_sw'.\n"},
      {"blanks around a line are no part of it", "  first  \n\t second\t\n", "exit status 2",
       "second (ffprobe, exit status 2)", "first\n"},
      {"the last lines before the cause",
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\ncause\n", "exit status 1", "cause (ffprobe, exit status 1)",
       "4\n5\n6\n7\n8\n9\n10\n11\n"},
      {"a long line is cut", "a\n" + longLine + "\n", "exit status 1",
       std::string(240, 'x') + "... (ffprobe, exit status 1)", "a\n"},
      {"cut at a character's start", "\n" + std::string(239, 'x') + "\xc3\xa9" + "tail", "exit status 1",
       std::string(239, 'x') + "... (ffprobe, exit status 1)", ""},
  };
  for (const auto& c : cases) {
    Error error{"the whole message", ErrorKind::ToolFailed, "/usr/bin/ffprobe"};
    // The tool is given by its full path, while the brief line shows just its file name, ffprobe.
    describeToolFailure(error, "/usr/bin/ffprobe", "/usr/bin/ffprobe -v quiet a.mp4", c.stderrText, c.reason);
    EXPECT_EQ(error.brief, c.brief) << c.name;
    EXPECT_EQ(error.toolLines, c.toolLines) << c.name;
    EXPECT_EQ(error.command, "/usr/bin/ffprobe -v quiet a.mp4") << c.name;
    EXPECT_EQ(error.message, "the whole message") << c.name;
  }
}

TEST(ToolFailure, ContextGoesInFrontOfTheShortLineToo) {
  Error error{"exec failed: running x failed with stderr oops\n: exit status 1", ErrorKind::ToolFailed, "x"};
  describeToolFailure(error, "x", "x", "oops\n", "exit status 1");
  // The suffix "\n" ends the message only; the brief line takes the prefix and stays one line.
  const Error outer = withContext("ff command failed: ", std::move(error), "\n");
  EXPECT_EQ(outer.message, "ff command failed: exec failed: running x failed with stderr oops\n: exit status 1\n");
  EXPECT_EQ(outer.brief, "ff command failed: oops (x, exit status 1)");

  // An error without a short line keeps none.
  EXPECT_EQ(withContext("ff command failed: ", Error{"bad"}).brief, "");
}

}  // namespace
}  // namespace virove
