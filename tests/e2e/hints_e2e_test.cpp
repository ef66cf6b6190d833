// The common mistakes of a new user, run as they would be: on a terminal each
// ends with a hint naming its cause; off it, the log is the lines it always
// was and nothing else.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>

#include "cli/flag_set.h"
#include "cli/option_registration.h"
#include "config/options.h"
#include "test_support/fake_tools.h"
#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/terminal_run.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using testing::corpusPath;
using testing::runOnTerminal;
using testing::screenLines;
using testing::TempDir;
using testing::TerminalSetup;
using testing::withArgs;

// The "hint: " lines after the last error line.
std::vector<std::string> hintsAfterError(const std::string& terminal) {
  std::vector<std::string> hints;
  for (const std::string& line : screenLines(terminal)) {
    // The terminal paints the level of an error red, so the match includes the escape code. Each
    // error line empties the list: for hint A, error, hint B the result is hint B alone. A hint
    // printed too early therefore shows up as missing. With no error line on the screen, every
    // hint is returned.
    if (line.rfind("\x1b[31mERRO", 0) == 0) {
      hints.clear();
    } else if (line.rfind("hint: ", 0) == 0) {
      hints.push_back(line);
    }
  }
  return hints;
}

// Off a terminal: every line of standard error is a log line, none a hint.
void expectPlainLog(const testing::ProgramRun& run, const std::string& name) {
  // Searches the whole of standard error, not line starts, so a hint folded into a log message is
  // caught as well.
  EXPECT_EQ(run.err.find("hint:"), std::string::npos) << name;
  EXPECT_EQ(run.err.find("usage:"), std::string::npos) << name;
  // One message per line is expected. A stray line that is not a log record raises the line count
  // but not the message count, so text that avoids the two words above still fails.
  EXPECT_EQ(testing::logMessages(run.err).size(), testing::lines(run.err).size()) << name << "\n" << run.err;
}

// Each row of the table runs twice with the same arguments: on a terminal, where the hints must
// match exactly, and off it, where the log must stay plain. Both runs must exit with 1, so a hint
// never changes the outcome.
TEST(HintsE2E, CommonMistakes) {
  TempDir dir;
  const std::string folder = dir.file("clips");
  // Two rows need a folder that really exists, one as the input and one as the target.
  ASSERT_EQ(testing::runProgram({"/bin/mkdir", folder}).exitStatus, 0);
  const std::string text = dir.file("notes.txt");
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // ffprobe is asked about it.
  std::ofstream(text) << "not a video\n";
  const std::string video = corpusPath("small_movie.mp4");
  const std::string clip = dir.file("clip.mp4");
  const std::vector<std::string> tools{"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter};
  // A valid range from 1 s to 2 s. Rows built on it carry a single mistake elsewhere, so the hint
  // they get cannot be about the cut.
  const std::vector<std::string> cut{"-cut-from", "0:1", "-cut-to", "0:2"};
  const struct {
    std::string name;
    std::vector<std::string> args;
    // The full list of hints in the order shown on screen. Offsets reach the hint text as they
    // were typed: the empty cut is given as 2 and 0:2, the same moment in two spellings, and its
    // hint quotes 0:2.
    std::vector<std::string> hints;
  } cases[] = {
      {"missing input", {"-input", dir.file("nosuch.mp4"), "-target", clip, "-cut-from", "0", "-cut-to", "1",
                         "-size", "1"},
       {"hint: " + dir.file("nosuch.mp4") + " does not exist"}},
      {"folder as input", {"-input", folder, "-target", clip, "-cut-from", "0", "-cut-to", "1", "-size", "1"},
       {"hint: " + folder +
        " is a folder; -input takes a video file, or a camera's folder of recordings cut by the time on the clock "
        "(-cut-from 2019-10-05T14:32:05)"}},
      {"text file as input", {"-input", text, "-target", clip, "-cut-from", "0", "-cut-to", "1", "-size", "1"},
       {"hint: ffprobe finds no video in " + text + "; -input takes a video file"}},
      {"cut-to before cut-from",
       {"-input", video, "-target", clip, "-cut-from", "0:02.000000", "-cut-to", "0:01.000000", "-size", "1"},
       {"hint: cut-to (0:01.000000) is before cut-from (0:02.000000)"}},
      {"cut-from equal to cut-to", {"-input", video, "-target", clip, "-cut-from", "2", "-cut-to", "0:2", "-size", "1"},
       {"hint: cut-to is cut-from (0:2), so the clip would be empty; give a later -cut-to"}},
      {"size 0", withArgs({"-input", video, "-target", clip, "-size", "0"}, cut),
       {"hint: the size is a number of megabytes above 0, as in -size 5"}},
      {"size -1", withArgs({"-input", video, "-target", clip, "-size", "-1"}, cut),
       {"hint: the size is a number of megabytes above 0, as in -size 5"}},
      {"size 5MB", withArgs({"-input", video, "-target", clip, "-size", "5MB"}, cut),
       {"hint: the size is a number of megabytes, as in -size 5"}},
      {"size left out", withArgs({"-input", video, "-target", clip}, cut),
       {"hint: no -size given; the size is a number of megabytes, as in -size 5"}},
      {"offset", {"-input", video, "-target", clip, "-cut-from", "0:1", "-cut-to", "1m", "-size", "1"},
       {"hint: offsets are written as seconds (95), minutes:seconds (1:35) or hours:minutes:seconds (1:01:35), "
        "each with a fraction if needed (1:35.5)"}},
      {"target left out", withArgs({"-input", video, "-size", "1"}, cut),
       {"hint: no -target given; name the clip to make, as in -target clip.mp4"}},
      {"target is a folder", withArgs({"-input", video, "-target", folder, "-size", "1"}, cut),
       {"hint: " + folder + " is a folder; -target takes a file name, as in -target " + folder + "/clip.mp4"}},
      {"still named .xyz",
       {"-screenshot", "-input", video, "-target", dir.file("still.xyz"), "-cut-from", "0:1"},
       {"hint: ffmpeg writes the kind of file the target's name ends in; name a still .png or .jpg"}},
  };
  for (const auto& c : cases) {
    // The command starts with the program itself, then the tools, then the row's own arguments.
    // The off-terminal run below leaves the program out, because runVirove takes arguments alone.
    const auto shown = runOnTerminal(withArgs(withArgs({testing::kViroveBin}, tools), c.args), TerminalSetup{});
    EXPECT_EQ(shown.exitStatus, 1) << c.name << "\n" << shown.terminal;
    // Whole lists are compared, so an extra or repeated hint fails just as a missing one does.
    EXPECT_EQ(hintsAfterError(shown.terminal), c.hints) << c.name << "\n" << shown.terminal;

    const auto quiet = testing::runVirove(withArgs(tools, c.args));
    EXPECT_EQ(quiet.exitStatus, 1) << c.name;
    expectPlainLog(quiet, c.name);
  }
}

TEST(HintsE2E, ABareRunGetsTheUsageSummary) {
  const auto shown = runOnTerminal({testing::kViroveBin}, TerminalSetup{});
  EXPECT_EQ(shown.exitStatus, 1);
  const std::vector<std::string> lines = screenLines(shown.terminal);
  // Must hold before the lines are read by index below: one log line and six lines of usage.
  ASSERT_EQ(lines.size(), 7u) << shown.terminal;
  // Searched for rather than compared, since a log line on a terminal has more on it than its
  // message. The usage lines carry no such prefix and are compared whole.
  EXPECT_NE(lines[0].find("parse target size '' as float failed skip"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "usage: virove -input trip.mp4 -target clip.mp4 -cut-from 1:30 -cut-to 2:00 -size 20");
  EXPECT_EQ(lines[5], "       virove -help");

  const auto quiet = testing::runVirove({});
  EXPECT_EQ(quiet.exitStatus, 1);
  // Without arguments the size is the empty string, and its failed parse is the one message
  // logged.
  ASSERT_EQ(testing::logMessages(quiet.err), std::vector<std::string>{"parse target size '' as float failed skip"});
  expectPlainLog(quiet, "bare");
}

TEST(HintsE2E, AMistypedOptionGetsTheClosestNameBelowTheListing) {
  Options values;
  FlagSet flags;
  // Nothing is parsed with these flags. They are registered here so that the expected listing
  // further down is built from the program's own option table, and adding an option needs no
  // change to this test.
  registerOptions(flags, values);
  const std::vector<std::string> args{"-input", "a.mp4", "-cut-form", "0:1"};
  const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), TerminalSetup{});
  // A command line that cannot be parsed exits with 2; the mistakes in the table above, found
  // after parsing, exit with 1.
  EXPECT_EQ(shown.exitStatus, 2);
  const std::vector<std::string> lines = screenLines(shown.terminal);
  ASSERT_FALSE(lines.empty());
  // The message comes first and the hint last, with the long listing between them, so the hint is
  // still in view when the listing scrolls the message away.
  EXPECT_EQ(lines.front(), "flag provided but not defined: -cut-form");
  EXPECT_EQ(lines.back(), "hint: there is no option -cut-form; did you mean -cut-from?");

  // Off a terminal: the message and the listing, as always.
  const auto quiet = testing::runVirove(args);
  EXPECT_EQ(quiet.exitStatus, 2);
  // Compared in full, so even one additional line after the listing fails. The program's path is
  // passed because the run was started under that name.
  EXPECT_EQ(quiet.err, "flag provided but not defined: -cut-form\n" + flags.usage(testing::kViroveBin));

  // Nothing close: no hint.
  const auto far = runOnTerminal({testing::kViroveBin, "-output", "x"}, TerminalSetup{});
  EXPECT_EQ(far.exitStatus, 2);
  EXPECT_EQ(far.terminal.find("hint:"), std::string::npos);
}

// A tool's output dumped in one debug message keeps its lines on a terminal;
// other control characters stay escaped, and off a terminal the message is
// one quoted value as always.
TEST(TerminalLineEnds, ADebugDumpKeepsItsLines) {
  TempDir dir;
  testing::FakeTools fakes;
  fakes.env["FAKE_FFMPEG_WRITE"] = "clip";
  // Three lines in one value, the second ending in the escape sequence that clears a screen.
  // Written raw, it would wipe the terminal in the middle of the dump.
  fakes.env["FAKE_FFMPEG_STDOUT"] = "Input #0, mov\n  Stream #0:0: Video: h264\x1b[2J\nframe=   30 fps\n";
  const std::vector<std::string> args{"-debug",   "-bin-ffprobe",         testing::FakeTools::ffprobe(),
                                      "-bin-ffmpeg", testing::FakeTools::ffmpeg(), "-input", "/v/a.mp4",
                                      "-target",  dir.file("clip.mp4"),   "-cut-from", "0", "-cut-to", "1",
                                      "-size",    "1"};
  TerminalSetup setup;
  setup.env = fakes.env;
  const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), setup);
  ASSERT_EQ(shown.exitStatus, 0) << shown.terminal;
  const std::vector<std::string> lines = screenLines(shown.terminal);
  // Looks for the line where the dump begins, as other debug lines may precede it. The check after
  // the loop covers both a dump that is not found and one with fewer than two lines after it.
  std::size_t at = 0;
  while (at < lines.size() && lines[at].find("Dump ffmpeg result: ") == std::string::npos) {
    ++at;
  }
  ASSERT_LT(at + 2, lines.size()) << shown.terminal;
  // Only the first line of the dump follows a log prefix, which is why its end is compared while
  // the next line is compared whole.
  EXPECT_TRUE(lines[at].ends_with("] Dump ffmpeg result: Input #0, mov")) << lines[at];
  // The doubled backslash stands for the visible text \x1b, four ordinary characters in place of
  // the escape byte.
  EXPECT_EQ(lines[at + 1], "  Stream #0:0: Video: h264\\x1b[2J");
  EXPECT_EQ(lines[at + 2].rfind("frame=   30 fps ", 0), 0u) << lines[at + 2];
  // The text up to "fps" takes 15 characters (6 for "frame=", 3 spaces, 2 digits, a space, 3
  // letters), so from index 15 on there may be nothing but padding.
  EXPECT_EQ(lines[at + 2].find_first_not_of(' ', 15), std::string::npos) << "padded, then the line end";

  const auto quiet = testing::runVirove(args, fakes.env);
  ASSERT_EQ(quiet.exitStatus, 0);
  // Here the line ends are a backslash and an n inside the quotes, and the single real line end
  // comes after the closing quote.
  EXPECT_NE(quiet.err.find("level=debug msg=\"Dump ffmpeg result: Input #0, mov\\n  Stream #0:0: Video: "
                           "h264\\x1b[2J\\nframe=   30 fps\\n\"\n"),
            std::string::npos)
      << quiet.err;
  EXPECT_EQ(testing::logMessages(quiet.err).size(), testing::lines(quiet.err).size());
}

// The result line of a clip the input's end cut short says what was made:
// its real length, the frames it holds (this 1 s input has 12 a second), and
// where the input ends.
TEST(ResultLineE2E, AClipCutShortByTheInputsEnd) {
  TempDir dir;
  const std::string target = dir.file("clip.mp4");
  // From 0.5 to 5 asks for 4.5 s, but the input lasts about 1 s, so roughly half a second can be
  // made.
  const std::vector<std::string> args{"-bin-ffprobe", "ffprobe",    "-bin-ffmpeg", testing::kAdapter,
                                      "-input",       corpusPath("small_movie.mp4"), "-target", target,
                                      "-cut-from",    "0.5",        "-cut-to",     "5", "-size", "0.1"};
  const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), TerminalSetup{});
  ASSERT_EQ(shown.exitStatus, 0) << shown.terminal;
  const std::vector<std::string> lines = screenLines(shown.terminal);
  ASSERT_FALSE(lines.empty());
  // The length shown is the one the clip has (read back), not where the
  // encoder's last report stopped, a few frames before its end.
  const testing::MediaInfo made = testing::probeMedia(target);
  ASSERT_TRUE(made.readable);
  // Guards the comparison below: a nearly empty clip would otherwise agree with its own wrong
  // length.
  ASSERT_GT(made.duration, 0.3);
  const std::string length = fmt::format("{:.1f}", made.duration);
  // The input's end is the cut's start plus what was made: a clip of 0.5 s gives "0.5" for the
  // length and "1.0" for the end.
  const std::string end = fmt::format("{:.1f}", 0.5 + made.duration);
  EXPECT_TRUE(lines.back().starts_with("done: " + target)) << lines.back();
  EXPECT_NE(lines.back().find("  " + length + " s of the 4.5 s asked: the input ends at " + end + " s  took "),
            std::string::npos)
      << lines.back() << " (the clip is " << made.duration << " s)";
}

// A time-lapse at a frame a second: the encoder's last report lags the end by
// a few frames, seconds at this rate; the clip holds all 120 frames and says
// so, without a word about the input's end.
TEST(ResultLineE2E, AOneFramePerSecondClipHasItsWholeLength) {
  TempDir dir;
  const std::string input = dir.file("time-lapse.mp4");
  // 180 frames at one a second. The cut runs from 57 s to 177 s, which is 120 frames and stops 3 s
  // before the input does, so the clip is not cut short.
  ASSERT_EQ(testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc2=size=64x64:rate=1", "-t", "180", "-c:v", "libx264", "-y", input})
                .exitStatus,
            0);
  const std::string target = dir.file("clip.mp4");
  const std::vector<std::string> args{"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter, "-input",
                                      input,          "-target", target,        "-cut-from",       "0:57",
                                      "-cut-to",      "2:57",    "-size",       "0.5"};
  const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), TerminalSetup{});
  ASSERT_EQ(shown.exitStatus, 0) << shown.terminal;
  const std::vector<std::string> lines = screenLines(shown.terminal);
  ASSERT_FALSE(lines.empty());
  // The tolerance of 1 s is one frame at this rate.
  EXPECT_NEAR(testing::probeMedia(target).duration, 120, 1.0);
  EXPECT_TRUE(lines.back().starts_with("done: " + target)) << lines.back();
  EXPECT_NE(lines.back().find(" 2:00 clip  took "), std::string::npos) << lines.back();
  // The word belongs to the result line of a clip that came out shorter than requested.
  EXPECT_EQ(lines.back().find("asked"), std::string::npos) << lines.back();
}

// virove-ffmpeg refuses a size no clip of this cut fits in, before it
// encodes; the terminal adds the size to ask for.
TEST(HintsE2E, ASizeTooSmallForTheClip) {
  TempDir dir;
  const std::string input = dir.file("still 720p.mp4");
  // At 12 s the input covers the whole cut from 1 s to 11 s, so the limit is worked out for a full
  // 10 s.
  ASSERT_EQ(testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                 "color=c=gray:size=1280x720:rate=30", "-t", "12", "-c:v", "libx264", "-preset",
                                 "ultrafast", "-y", input})
                .exitStatus,
            0);
  // 0.01 MB is 10,240 bytes, counting 1,024,000 to the megabyte. Spread over 300 frames that
  // leaves about 34 bytes a frame.
  const std::vector<std::string> args{"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter,
                                      "-input",       input,     "-target",     dir.file("clip.mp4"),
                                      "-cut-from",    "0:01",    "-cut-to",     "0:11",
                                      "-size",        "0.01"};
  const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), TerminalSetup{});
  EXPECT_EQ(shown.exitStatus, 1);
  const std::vector<std::string> lines = screenLines(shown.terminal);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "hint: this clip cannot be made smaller than about 0.015 MB; ask for -size 0.015 or more, or cut a "
            "shorter clip")
      << shown.terminal;
  EXPECT_EQ(shown.terminal.find("pass 1"), std::string::npos) << "nothing was encoded";
}

// A folder batch stopped by Ctrl-C ends with a hint that a second run picks
// up where it stopped; off a terminal the log is unchanged.
TEST(ResumeHintE2E, AnInterruptedFolderBatch) {
  TempDir dir;
  const std::string folder = dir.file("clips");
  ASSERT_EQ(testing::runProgram({"/bin/mkdir", folder}).exitStatus, 0);
  const std::string list = dir.write("list.csv", "/v/a.mp4,0:1,0:3,1\n/v/b.mp4,0:1,0:3,1\n");
  // An encoder during which the user presses Ctrl-C.
  const std::string ffmpeg = dir.write("ffmpeg", "#!/bin/bash\nkill -INT $PPID\nsleep 5\nexit 0\n", true);
  // The script interrupts its parent process, so virove has to start the encoder directly for the
  // signal to arrive. The sleep keeps the encoder running meanwhile, and its exit status of 0
  // would pass for success if the signal went unheeded.
  const std::vector<std::string> args{"-bin-ffprobe", testing::FakeTools::ffprobe(), "-bin-ffmpeg", ffmpeg,
                                      "-batch",       "-input", list, "-target", folder};
  testing::FakeTools fakes;
  TerminalSetup setup;
  setup.env = fakes.env;
  const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), setup);
  // The shell's convention for a program ended by a signal: 128 plus the signal's number, 130 for
  // SIGINT.
  EXPECT_EQ(shown.exitStatus, 128 + SIGINT) << shown.terminal;
  const std::vector<std::string> lines = screenLines(shown.terminal);
  // Needed before the subtraction below: the size is unsigned, and with fewer than two lines the
  // index would wrap round.
  ASSERT_GE(lines.size(), 2u) << shown.terminal;
  EXPECT_NE(lines[lines.size() - 2].find("interrupted by SIGINT"), std::string::npos) << shown.terminal;
  EXPECT_EQ(lines.back(),
            "hint: clips made so far are kept; run the same command again to make only the ones still missing");

  // The script writes no clip, so this run of the same command still has work to do and is
  // interrupted in the same way.
  const auto quiet = testing::runVirove(args, fakes.env);
  EXPECT_EQ(quiet.exitStatus, 128 + SIGINT) << quiet.err;
  expectPlainLog(quiet, "interrupted batch");

  // A single clip stopped the same way gets no such hint.
  const auto single = runOnTerminal(
      {testing::kViroveBin, "-bin-ffprobe", testing::FakeTools::ffprobe(), "-bin-ffmpeg", ffmpeg, "-input",
       "/v/a.mp4", "-target", dir.file("one.mp4"), "-cut-from", "1", "-cut-to", "3", "-size", "1"},
      setup);
  EXPECT_EQ(single.exitStatus, 128 + SIGINT) << single.terminal;
  // The hint speaks of clips kept and clips still missing, which makes sense for a batch only.
  EXPECT_EQ(single.terminal.find("hint:"), std::string::npos) << single.terminal;
}

}  // namespace
}  // namespace virove
