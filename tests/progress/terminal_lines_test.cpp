#include "progress/terminal_lines.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace virove {
namespace {

TEST(TerminalLines, SpansAndSizes) {
  EXPECT_EQ(formatSpan(5.46, 5.5), "5.5 s");
  EXPECT_EQ(formatSpan(0, 59.9), "0.0 s");
  EXPECT_EQ(formatSpan(25.7, 60), "0:25");
  EXPECT_EQ(formatSpan(3599.9, 3599.9), "59:59");
  EXPECT_EQ(formatSpan(3723, 7200), "1:02:03");
  EXPECT_EQ(formatSpan(360000, 360000), "100:00:00");
  for (const double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_EQ(formatSpan(bad, 10), "?") << bad;
  }
  EXPECT_EQ(formatSpan(1, std::nan("")), "?");
  EXPECT_EQ(formatSize(312), "312 B");
  EXPECT_EQ(formatSize(21'300), "21.3 KB");
  EXPECT_EQ(formatSize(1'003'520), "1003.5 KB");
  EXPECT_EQ(formatSize(1'024'000), "1.00 MB");  // the megabyte that -size means
  EXPECT_EQ(formatSize(5'017'600), "4.90 MB");
}

TEST(TerminalLines, ProgressLine) {
  EncodeStatus status;
  status.clipSeconds = 60;
  EXPECT_EQ(progressLine(status, 80), "encoding") << "no report yet";
  status.encodedSeconds = 25.3;
  status.speed = 1.8333;
  EXPECT_EQ(progressLine(status, 80), "encoding  42%  0:25 of 1:00  1.83x  0:18 left");
  status.row = BatchRow{2, 5};
  status.stage = "pass 1/2";
  // Most clips need fewer encodes than the most: no total until the last.
  // The time left runs from this encode's end to the end of the one that may
  // still follow, at the speed seen so far.
  EXPECT_EQ(progressLine(status, 80), "row 2/5  pass 1  42%  0:25 of 1:00  1.83x  0:18-0:51 left");
  // Narrower terminals drop the least telling parts first; the line always fits in columns - 1.
  EXPECT_EQ(progressLine(status, 50), "row 2/5  pass 1  42%  0:25 of 1:00  1.83x");
  EXPECT_EQ(progressLine(status, 42), "row 2/5  pass 1  42%  0:25 of 1:00  1.83x");
  EXPECT_EQ(progressLine(status, 41), "row 2/5  pass 1  42%  0:25 of 1:00");
  EXPECT_EQ(progressLine(status, 30), "row 2/5  pass 1  42%");
  EXPECT_EQ(progressLine(status, 10), "row 2/5  pass 1");
  status.stage = "pass 2/2";
  EXPECT_EQ(progressLine(status, 80), "row 2/5  pass 2/2  42%  0:25 of 1:00  1.83x  0:18 left");
  status.stage = "pass 1/3";
  EXPECT_EQ(progressLine(status, 80), "row 2/5  pass 1  42%  0:25 of 1:00  1.83x  0:18-1:24 left");
  status.stage = "attempt 2/3";
  EXPECT_EQ(progressLine(status, 80), "row 2/5  attempt 2  42%  0:25 of 1:00  1.83x  0:18-0:51 left");
  status.stage = "attempt 3/3";
  EXPECT_EQ(progressLine(status, 80), "row 2/5  attempt 3/3  42%  0:25 of 1:00  1.83x  0:18 left");
  for (const char* odd : {"pass 3/2", "pass x/3", "pass 1/", "pass /3", "pass 1/3x", "odd"}) {
    status.stage = odd;
    EXPECT_TRUE(progressLine(status, 80).ends_with("  1.83x  0:18 left")) << odd;
  }

  EncodeStatus seconds;
  seconds.clipSeconds = 5;
  seconds.stage = "pass 1/2";
  seconds.encodedSeconds = 2.5;
  seconds.speed = 1.25;
  EXPECT_EQ(progressLine(seconds, 80), "pass 1  50%  2.5 s of 5.0 s  1.25x  2.0-6.0 s left");
  seconds.encodedSeconds = 5;  // this encode done, another may follow
  EXPECT_EQ(progressLine(seconds, 80), "pass 1  100%  5.0 s of 5.0 s  1.25x  0.0-4.0 s left");

  EncodeStatus slow;
  slow.clipSeconds = 16;
  slow.encodedSeconds = 0.2;
  slow.speed = 0.136;
  EXPECT_EQ(progressLine(slow, 80), "encoding  1%  0.2 s of 16.0 s  0.136x  1:56 left");

  EncodeStatus shortClip;
  shortClip.clipSeconds = 5.5;
  shortClip.encodedSeconds = 7;  // ffmpeg may report a little past the end
  shortClip.speed = 3;
  EXPECT_EQ(progressLine(shortClip, 80), "encoding  100%  5.5 s of 5.5 s  3x");
  shortClip.encodedSeconds = -0.03;
  shortClip.speed = 0;
  EXPECT_EQ(progressLine(shortClip, 80), "encoding  0%  0.0 s of 5.5 s");

  // A clip of no length (equal offsets) or a negative one has no share to show.
  for (const double clip : {0.0, -60.0, std::nan("")}) {
    EncodeStatus odd;
    odd.clipSeconds = clip;
    odd.encodedSeconds = 2;
    odd.speed = 1;
    EXPECT_EQ(progressLine(odd, 80), "encoding  2.0 s  1x") << clip;
  }
}

TEST(TerminalLines, ShownStage) {
  EXPECT_EQ(shownStage("pass 1/3"), "pass 1");
  EXPECT_EQ(shownStage("pass 2/3"), "pass 2");
  EXPECT_EQ(shownStage("pass 3/3"), "pass 3/3");
  EXPECT_EQ(shownStage("attempt 2/3"), "attempt 2");
  EXPECT_EQ(shownStage(""), "");
  EXPECT_EQ(shownStage("encoding"), "encoding");
  EXPECT_EQ(shownStage("odd/"), "odd/");
}

TEST(TerminalLines, ResultLines) {
  EXPECT_EQ(clipResultLine(std::nullopt, "/v/out.mp4", 1'003'520, 1, 5.5, 2.1),
            "done: /v/out.mp4  1003.5 KB of 1 MB (98%)  5.5 s clip  took 2.1 s");
  EXPECT_EQ(clipResultLine(BatchRow{3, 4}, "out.mp4", 10'240'000, 10, 3723, 69),
            "row 3/4  done: out.mp4  10.00 MB of 10 MB (100%)  1:02:03 clip  took 1:09");
  EXPECT_EQ(clipResultLine(std::nullopt, "out.mp4", std::nullopt, 1, 5, 1),
            "done: out.mp4  size unknown  5.0 s clip  took 1.0 s");
  EXPECT_EQ(clipResultLine(std::nullopt, "out.mp4", 500, 0, 0, 1),
            "done: out.mp4  500 B  0.0 s clip  took 1.0 s");
  EXPECT_EQ(clipResultLine(std::nullopt, "out.mp4", 500, 1e-320, 1, 1),
            "done: out.mp4  500 B of 1e-320 MB  1.0 s clip  took 1.0 s");
  EXPECT_EQ(clipResultLine(std::nullopt, "a\x1b[2Jb.mp4", 500, 1, 1, 1),
            "done: \"a\\x1b[2Jb.mp4\"  500 B of 1 MB (0%)  1.0 s clip  took 1.0 s");
  // A clip the input's end cut short says so, with where the input ends.
  EXPECT_EQ(clipResultLine(std::nullopt, "out.mp4", 512'000, 1, 30, 2.1, MadeLength{5.0, 95}),
            "done: out.mp4  512.0 KB of 1 MB (50%)  5.0 s of the 30.0 s asked: the input ends at 1:40  took 2.1 s");
  EXPECT_EQ(clipResultLine(std::nullopt, "out.mp4", 512'000, 1, 120, 2.1, MadeLength{30.5, 3590}),
            "done: out.mp4  512.0 KB of 1 MB (50%)  0:30 of the 2:00 asked: the input ends at 1:00:20  took 2.1 s");
  // A last report a few frames short of the end is the whole clip; a length
  // counted from the frames is shown as it is.
  EXPECT_EQ(clipResultLine(std::nullopt, "out.mp4", 512'000, 1, 30, 2.1, MadeLength{29.9, 95}),
            "done: out.mp4  512.0 KB of 1 MB (50%)  30.0 s clip  took 2.1 s");
  EXPECT_EQ(clipResultLine(std::nullopt, "out.mp4", 512'000, 1, 30, 2.1, MadeLength{29.7, 95, true}),
            "done: out.mp4  512.0 KB of 1 MB (50%)  29.7 s clip  took 2.1 s");
  EXPECT_EQ(clipResultLine(std::nullopt, "out.mp4", 512'000, 1, 4.5, 2.1, MadeLength{0.5, 0.5, true}),
            "done: out.mp4  512.0 KB of 1 MB (50%)  0.5 s of the 4.5 s asked: the input ends at 1.0 s  took 2.1 s");
  EXPECT_EQ(stillResultLine("/v/a.png", 21'300, 0.44), "done: /v/a.png  21.3 KB  took 0.4 s");
}

// On a terminal a failed tool's lines and command follow its short line.
TEST(FailureDetails, LinesAndCommandOfAFailedTool) {
  Error error{"ffmpegProcessVideo command error: exec failed: ...", ErrorKind::ToolFailed, "/usr/bin/virove-ffmpeg"};
  EXPECT_TRUE(failureDetails(error).empty()) << "not a tool's run";
  error.command = "/usr/bin/virove-ffmpeg -ss 1 -i a\x1b.mp4";
  error.toolLines = "[crop @ 0x1] Undefined constant\nError reinitializing filters!\n";
  EXPECT_EQ(failureDetails(error),
            (std::vector<std::string>{"  virove-ffmpeg's lines before it:", "    [crop @ 0x1] Undefined constant",
                                      "    Error reinitializing filters!",
                                      "  command: \"/usr/bin/virove-ffmpeg -ss 1 -i a\\x1b.mp4\""}));
}

}  // namespace
}  // namespace virove
