// What a person at a terminal sees beside the log: the live progress line, the
// result line and the hints; and that none of it reaches standard error when
// it is not a terminal.
#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/logger.h"
#include "test_support/fake_tools.h"
#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/terminal_run.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using testing::corpusPath;
using testing::FakeTools;
using testing::runOnTerminal;
using testing::screenLines;
using testing::TempDir;
using testing::TerminalSetup;
using testing::withArgs;

// Every status line drawn: the text between a carriage return and the
// erase-to-end-of-line that closes it.
std::vector<std::string> statusDraws(const std::string& terminal) {
  // Scans from one carriage return to the next. In "\rpass 1\x1b[K" the return is at 0 and the
  // erase at 7, so the text is the 6 bytes from 1, "pass 1".
  std::vector<std::string> draws;
  std::size_t at = 0;
  while ((at = terminal.find('\r', at)) != std::string::npos) {
    const std::size_t end = terminal.find("\x1b[K", at);
    const std::size_t nextLine = terminal.find('\n', at);
    // The erase must come before the next newline. Without that test the return of a "\r\n" line
    // end would pair with an erase on some later line, and the log text between them would count
    // as a draw.
    if (end != std::string::npos && (nextLine == std::string::npos || end < nextLine)) {
      const std::string text = terminal.substr(at + 1, end - at - 1);
      // The bare erasing form "\r\x1b[K" gives an empty text and is not a draw.
      if (!text.empty()) {
        draws.push_back(text);
      }
    }
    // Steps past this carriage return; without it find would return the same position for ever.
    ++at;
  }
  return draws;
}

// The key=value log with its times replaced by T, for byte-exact comparison.
std::string withoutTimes(const std::string& err) {
  // The multiline flag lets ^ match at the start of each line; without it the time of the first
  // line alone would be replaced. The T carries no quotes, to match what keyValueLog gets from the
  // formatter for the time "T".
  return std::regex_replace(err, std::regex("^time=\"[^\"]*\" ", std::regex::multiline), "time=T ");
}

// Builds the expected log with the program's own formatter, so a comparison checks the levels, the
// messages and their order rather than the layout. Nothing is added between entries: the line ends
// have to come from formatKeyValueLine.
std::string keyValueLog(const std::vector<std::pair<LogLevel, std::string>>& messages) {
  std::string out;
  for (const auto& [level, message] : messages) {
    out += formatKeyValueLine("T", level, message);
  }
  return out;
}

// The terminal lines that are not log lines.
std::vector<std::string> plainLines(const std::string& terminal) {
  std::vector<std::string> out;
  for (const std::string& line : screenLines(terminal)) {
    // On a terminal a log line starts with a colour escape, such as "\x1b[31mERRO" for an error,
    // and that alone tells it from the rest. Empty lines are kept, so callers that count lines
    // must count those too.
    if (line.rfind("\x1b[", 0) != 0) {
      out.push_back(line);
    }
  }
  return out;
}

// The screen line that follows the log line holding `message`.
std::string lineAfter(const std::string& terminal, const std::string& message) {
  const std::vector<std::string> lines = screenLines(terminal);
  // Writing the bound as i + 1 < size leaves out the last line, which has no successor, and stays
  // correct for an empty list, where size() - 1 would wrap around. The first matching log line
  // wins.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("\x1b[", 0) == 0 && lines[i].find(message) != std::string::npos) {
      return lines[i + 1];
    }
  }
  // A readable text instead of an empty string, so that a failed comparison in the caller shows
  // which message was not found.
  return "(no line after " + message + ")";
}

TEST(TerminalE2E, ProgressAndResultLineOfARealClip) {
  TempDir dir;
  const std::string input = dir.file("in.mp4");
  // The recording time matters for the line count below: a video without one gets a hint on the
  // terminal, which would be a second plain line beside the result.
  testing::makeVideo(input, 3, {"-metadata", "creation_time=2019-10-05T04:03:22Z"});
  const std::string target = dir.file("out.mp4");
  // Both runs below share these arguments and so write the same target.
  const std::vector<std::string> args{
      "-bin-ffprobe", "ffprobe",   "-bin-ffmpeg", testing::kAdapter, "-input",     input,   "-target",
      target,         "-cut-from", "0:0.000000",  "-cut-to",         "0:3.000000", "-size", "0.1"};
  const auto run = runOnTerminal(withArgs({testing::kViroveBin}, args), TerminalSetup{});
  ASSERT_EQ(run.exitStatus, 0) << run.terminal;
  EXPECT_EQ(run.out, "Dump frameRate result: 30/1\n\nYou are running on an OS other than Windows\n");

  // ffmpeg's reports became status lines, each within the 80 columns.
  const std::vector<std::string> draws = statusDraws(run.terminal);
  // An ASSERT, because front() on an empty vector is undefined.
  ASSERT_FALSE(draws.empty()) << run.terminal;
  // virove-ffmpeg announces each encode of a clip ("pass 1/3"), which names
  // the line: without the most it may need until the last ("pass 1", "pass 3/3").
  EXPECT_EQ(draws.front(), "pass 1");
  // Any one draw is enough, as the first is just "pass 1" with no figures yet. A draw such as
  // "pass 1  33%  1.0 s of 3.0 s" matches; 3.0 s is the length of the cut, from 0 to 3 seconds.
  EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), [](const std::string& draw) {
    return std::regex_match(draw, std::regex(R"((pass|attempt) (\d|3/3)  \d+%  \d\.\d s of 3\.0 s( .*)?)"));
  })) << run.terminal;
  EXPECT_FALSE(std::any_of(draws.begin(), draws.end(), [](const std::string& draw) {
    return draw.find("1/3") != std::string::npos || draw.find("2/3") != std::string::npos;
  })) << run.terminal;
  for (const std::string& draw : draws) {
    // At most 79 characters, which leaves the last of the 80 columns free.
    EXPECT_LT(draw.size(), 80u) << draw;
  }
  // Each one is erased before anything else is written, so the screen holds
  // the log lines and the result line alone.
  EXPECT_EQ(run.terminal.find("\x1b[K\x1b["), std::string::npos);
  // Starting at 1 keeps at - 1 inside the string, and the step of 3 passes the three bytes of
  // "\x1b[K". An erase that closes a drawn line has to be followed by a carriage return, which
  // begins either a redraw or the final erasing.
  for (std::size_t at = 1; (at = run.terminal.find("\x1b[K", at)) != std::string::npos; at += 3) {
    if (run.terminal[at - 1] != '\r') {  // a drawn line, not the erasing "\r\x1b[K"
      // The output may not end in a drawn line; this also keeps the index on the next line within
      // the string.
      ASSERT_LT(at + 3, run.terminal.size());
      EXPECT_EQ(run.terminal[at + 3], '\r') << "at byte " << at;
    }
  }
  const std::vector<std::string> plain = plainLines(run.terminal);
  ASSERT_EQ(plain.size(), 1u) << run.terminal;
  EXPECT_TRUE(std::regex_match(
      plain[0],
      std::regex("done: " + target + R"(  \d+\.\d KB of 0\.1 MB \(\d+%\)  3\.0 s clip  took \d+\.\d s)")))
      << plain[0];
  // Taken before the second run, which writes the same target again and could change its size.
  struct stat written {};
  ASSERT_EQ(::stat(target.c_str(), &written), 0);
  // The result line counts 1000 bytes to a KB, with one decimal: a file of 45678 bytes has to read
  // "45.7 KB of".
  EXPECT_NE(plain[0].find(fmt::format("  {:.1f} KB of", static_cast<double>(written.st_size) / 1000)),
            std::string::npos)
      << plain[0];

  // Off the terminal: the plain log lines only, no carriage return, no escape.
  const auto quiet = testing::runVirove(args);
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find('\r'), std::string::npos);
  EXPECT_EQ(quiet.err.find('\x1b'), std::string::npos);
  for (const std::string& line : testing::lines(quiet.err)) {
    EXPECT_EQ(line.rfind("time=\"", 0), 0u) << line;
  }
  // Standard output was not on the terminal in the first run either, so the two must agree byte
  // for byte.
  EXPECT_EQ(quiet.out, run.out);
}

// virove-ffmpeg's notices (an encoder it fell back from, a seek it could not
// check) appear on the terminal as they come, ahead of the progress they
// precede; off it, the log is the same as without them.
TEST(TerminalE2E, TheDriversNoticesAsTheyCome) {
  TempDir dir;
  const std::string input = dir.file("in.ts");
  // No creation_time is given here, unlike the clip above. The shared arguments turn the clock off
  // with -print-time=false, and with it the hint about a missing recording time, which would upset
  // the count of plain lines.
  testing::makeVideo(input, 2);
  const std::vector<std::string> tools{"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter,
                                       "-print-time=false", "-input", input};
  // The first case needs a machine on which h264_vaapi cannot be opened; where it does open, there
  // is no fallback and no notice. The second gets its notice from a path with no ffprobe behind
  // it.
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string notice;  // how the shown line starts
  } cases[] = {
      {"encoder fallback",
       {"-target", dir.file("clip.mp4"), "-cut-from", "0:0.000000", "-cut-to", "0:1.000000", "-size", "0.1"},
       {{"VIROVE_ENCODER", "h264_vaapi"}},
       "virove-ffmpeg: VIROVE_ENCODER=h264_vaapi: encoder h264_vaapi cannot open here"},
      {"seek left unchecked",
       {"-screenshot", "-target", dir.file("still.png"), "-cut-from", "0:0.500000"},
       {{"VIROVE_REAL_FFPROBE", "/nowhere/ffprobe"}},
       "virove-ffmpeg: cannot check where the seek lands: no ffprobe at /nowhere/ffprobe"},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so that one case's environment does not carry over into the next.
    TerminalSetup setup;
    setup.env = c.env;
    const auto shown = runOnTerminal(withArgs(withArgs({testing::kViroveBin}, tools), c.args), setup);
    ASSERT_EQ(shown.exitStatus, 0) << c.name << "\n" << shown.terminal;
    const std::vector<std::string> plain = plainLines(shown.terminal);
    // Exactly the notice and the result line, in that order; the indexes below rely on this count.
    ASSERT_EQ(plain.size(), 2u) << c.name << "\n" << shown.terminal;
    EXPECT_TRUE(plain[0].starts_with(c.notice)) << plain[0];
    EXPECT_TRUE(plain[1].starts_with("done: ")) << plain[1];
    // Before any progress line of the encode it concerns.
    const std::size_t noticeAt = shown.terminal.find(c.notice);
    ASSERT_NE(noticeAt, std::string::npos);
    // The cut is made just before the notice, so a status line drawn earlier would show up in this
    // first part.
    EXPECT_EQ(statusDraws(shown.terminal.substr(0, noticeAt)), std::vector<std::string>{}) << shown.terminal;

    // Off the terminal the same arguments run twice, with and without the variable that causes the
    // notice. The target has to be the same in both, as it appears in the logged command, and the
    // times are masked because they differ from run to run.
    const auto quiet = testing::runVirove(withArgs(tools, c.args), c.env);
    const auto plainRun = testing::runVirove(withArgs(tools, c.args));
    ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;
    EXPECT_EQ(withoutTimes(quiet.err), withoutTimes(plainRun.err)) << c.name;
    EXPECT_EQ(quiet.out, plainRun.out);
  }
}

// Runs virove with a fake ffprobe and a fake encoder that reports progress, so the tests can
// expect exact status texts. argv puts the program and its tools ahead of a test's own arguments;
// clip is a cut of 5 seconds with a size of 1, which the expected durations and bit rate follow
// from.
class FakeEncoderTest : public ::testing::Test {
 protected:
  std::vector<std::string> argv(const std::vector<std::string>& args) {
    return withArgs({testing::kViroveBin, "-bin-ffprobe", FakeTools::ffprobe(), "-bin-ffmpeg",
                     testing::fakePath("fake-ffmpeg-progress")},
                    args);
  }
  const std::vector<std::string> clip{"-input",     "/v/in.mp4", "-target",    "/v/out.mp4", "-cut-from",
                                      "0:0.000000", "-cut-to",   "0:5.000000", "-size",      "1"};
  TempDir dir;
};

TEST_F(FakeEncoderTest, PassesReportsSplitAcrossWritesAndAResizedWindow) {
  const std::string gate = dir.file("gate");
  // A named pipe makes the encoder stop at a known point: it can't go on until the test writes to
  // it, so the resize can't race with later reports.
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  TerminalSetup setup;
  setup.env["FAKE_PROGRESS_GATE"] = gate;
  // Serves twice: npos means that the window has not been resized yet, and afterwards it holds the
  // number of bytes received by then, where the output is split below.
  std::size_t resizedAt = std::string::npos;
  setup.onOutput = [&](const std::string& soFar) -> std::optional<unsigned short> {
    // Asks for a resize once, when the 50% report has been seen; on other output no new width is
    // returned.
    if (resizedAt != std::string::npos || soFar.find("pass 1  50%") == std::string::npos) {
      return std::nullopt;
    }
    // The encoder waits at its gate after that report: narrow the window...
    resizedAt = soFar.size();
    // The new width in columns, which allows draws of up to 29 characters.
    return 30;
  };
  // Must come after the resize. If the encoder were let go first, its next reports could still be
  // drawn for the old width and fail the length check.
  setup.afterResize = [&] {
    // ...then let it go on (the open waits for the encoder to open its end).
    const int fd = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "go\n", 3), 3);
    ::close(fd);
  };
  const auto run = runOnTerminal(argv(clip), setup);
  ASSERT_EQ(run.exitStatus, 0) << run.terminal;
  ASSERT_NE(resizedAt, std::string::npos) << run.terminal;
  // Splits the output where the window was narrowed, so that each part is judged by its own width.
  // A draw is found only if its carriage return and its erase lie in the same part.
  const std::vector<std::string> before = statusDraws(run.terminal.substr(0, resizedAt));
  const std::vector<std::string> after = statusDraws(run.terminal.substr(resizedAt));
  ASSERT_FALSE(before.empty());
  // The figures fit together: 2.5 s of video left at 1.25x take 2.0 s, and a whole second pass of
  // 5.0 s would add 4.0 s, which makes the 6.0 at the upper end. The text has 50 characters, too
  // many for the narrowed window.
  EXPECT_EQ(before.back(), "pass 1  50%  2.5 s of 5.0 s  1.25x  2.0-6.0 s left");
  ASSERT_FALSE(after.empty()) << run.terminal;
  for (const std::string& draw : after) {
    // For the last draw, "pass 2/2  100%" takes 14 characters. Two spaces and "5.0 s of 5.0 s",
    // the field that follows it on a wide terminal, would make 30, one more than fits, so that
    // field is gone.
    EXPECT_LE(draw.size(), 29u) << draw;
    EXPECT_EQ(draw.find("garbled"), std::string::npos);
  }
  // Reports that arrive together are drawn once, as the latest says; the last
  // one always is.
  EXPECT_EQ(after.back(), "pass 2/2  100%");
  const std::vector<std::string> plain = plainLines(run.terminal);
  ASSERT_EQ(plain.size(), 1u) << run.terminal;
  EXPECT_TRUE(std::regex_match(plain[0],
                               std::regex(R"(done: /v/out\.mp4  size unknown  5\.0 s clip  took \d+\.\d s)")))
      << plain[0];
}

TEST_F(FakeEncoderTest, BatchShowsTheRowOnEveryLine) {
  // Inputs that are there: a row whose input is missing is named before the
  // rows run.
  const std::string a = dir.write("a.mp4", "");
  const std::string b = dir.write("b.mp4", "");
  const std::string list = dir.write("list.csv", "input,cut-from,cut-to,size\n" + a + ",0:0.000000,0:5.000000,1\n" +
                                                     b + ",0:1.000000,0:6.000000,1\n");
  const auto run = runOnTerminal(argv({"-batch", "-input", list, "-target", "/v/out.mp4"}), TerminalSetup{});
  ASSERT_EQ(run.exitStatus, 0) << run.terminal;
  const std::vector<std::string> draws = statusDraws(run.terminal);
  ASSERT_FALSE(draws.empty());
  for (const std::string& draw : draws) {
    // rfind with position 0 tests for a prefix without searching the rest of the string.
    EXPECT_TRUE(draw.rfind("row 2/3  ", 0) == 0 || draw.rfind("row 3/3  ", 0) == 0) << draw;
  }
  EXPECT_EQ(draws.back(), "row 3/3  pass 2/2  100%  5.0 s of 5.0 s  3.1x");
  const std::vector<std::string> plain = plainLines(run.terminal);
  ASSERT_EQ(plain.size(), 2u) << run.terminal;
  // Compared as a prefix, because the time taken differs from run to run. The second row runs from
  // second 1 to second 6, so it too is a clip of 5.0 s.
  EXPECT_EQ(plain[0].rfind("row 2/3  done: /v/out.mp4  size unknown  5.0 s clip  took ", 0), 0u) << plain[0];
  EXPECT_EQ(plain[1].rfind("row 3/3  done: /v/out.mp4  size unknown  5.0 s clip  took ", 0), 0u) << plain[1];
}

TEST_F(FakeEncoderTest, NarrowTerminalAndEitherStreamAlone) {
  TerminalSetup narrow;
  narrow.columns = 12;
  narrow.stdoutOnTerminal = true;
  const auto cramped = runOnTerminal(argv(clip), narrow);
  ASSERT_EQ(cramped.exitStatus, 0) << cramped.terminal;
  for (const std::string& draw : statusDraws(cramped.terminal)) {
    EXPECT_LE(draw.size(), 11u) << draw;
  }
  // Standard output shares the terminal: its lines stand on their own.
  const std::vector<std::string> plain = plainLines(cramped.terminal);
  // Three lines come from standard output, the empty one among them, and the fourth is the result
  // line. A status line not erased before one of them would spoil these comparisons.
  ASSERT_EQ(plain.size(), 4u) << cramped.terminal;
  EXPECT_EQ(plain[0], "Dump frameRate result: 30/1");
  EXPECT_EQ(plain[1], "");
  EXPECT_EQ(plain[2], "You are running on an OS other than Windows");
  EXPECT_EQ(plain[3].rfind("done: /v/out.mp4", 0), 0u);

  // Standard error on the terminal, standard output not: standard output holds
  // exactly the plain lines.
  const auto errOnly = runOnTerminal(argv(clip), TerminalSetup{});
  ASSERT_EQ(errOnly.exitStatus, 0);
  EXPECT_EQ(errOnly.out, "Dump frameRate result: 30/1\n\nYou are running on an OS other than Windows\n");
  EXPECT_FALSE(statusDraws(errOnly.terminal).empty());

  // Standard output on the terminal, standard error not: nothing terminal-only anywhere.
  TerminalSetup outOnly;
  outOnly.stdoutOnTerminal = true;
  outOnly.stderrOnTerminal = false;
  // The exact log below holds a time printed with its zone, "+0000 UTC", so the zone is fixed here
  // instead of being taken from the machine.
  outOnly.env["TZ"] = "UTC";
  const auto quiet = runOnTerminal(argv(clip), outOnly);
  ASSERT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.terminal, "Dump frameRate result: 30/1\n\nYou are running on an OS other than Windows\n");
  // 1570248202 is 2019-10-05 04:03:22 UTC, the same instant that the log below gives as 14:03:22
  // +1000.
  const std::string drawText =
      "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570248202}': r=30/1: x=(w-1.1*tw): "
      "y=h-(1.5*lh): fontcolor=orange: fontsize=(h/30), drawtext=text='by ZOBRIK': r=30/1: x=(w-tw)-2: "
      "y=3: fontcolor=gray@0.4: fontsize=40";
  const std::string probe = FakeTools::ffprobe();
  const std::string encoder = testing::fakePath("fake-ffmpeg-progress");
  // The bit rate 1638K goes with size 1 over 5 seconds: 1 MB is 8192 kilobits of 1024, and 8192 /
  // 5 = 1638.4, with the fraction dropped.
  const std::string command = testing::spaced(testing::withProgram(
      encoder,
      testing::clipEncodeArgs({"0:0.000000", "/v/in.mp4", drawText, "1638K", "5.000000", "/v/out.mp4"})));
  // The order of the entries is part of the check. The one at error level, about the font file,
  // does not end the run: the exit status above is still 0.
  EXPECT_EQ(withoutTimes(quiet.err),
            keyValueLog({
                {LogLevel::Info, "processing file:'/v/in.mp4' (0:0.000000 -> 0:5.000000)"},
                {LogLevel::Info, "exec command :" + testing::spaced(testing::withProgram(
                                                        probe, testing::frameRateQueryArgs("/v/in.mp4")))},
                {LogLevel::Info, "exec command :" + probe +
                                     " -v quiet /v/in.mp4 -print_format json -show_entries "
                                     "stream_tags:format_tags"},
                {LogLevel::Info, "Request duration: 5 (0:0.000000 -> 0:5.000000)"},
                {LogLevel::Info, "1970-01-01 00:00:00 +0000 UTC, ssss"},
                {LogLevel::Info, "detect timestamp mode: 2019-10-05 14:03:22 +1000 TZ"},
                {LogLevel::Error, "cannot get font file in OS, skip detect to continue, god bless"},
                {LogLevel::Info, "Running on other OS, not set font file="},
                {LogLevel::Info, "video Draw text options:'" + drawText + "'"},
                {LogLevel::Info, "FFmpeg args will be used: [" + command + "]"},
                {LogLevel::Info, "exec command :" + command},
            }));
}

TEST(TerminalE2E, ResultLineOfAStill) {
  TempDir dir;
  const std::string target = dir.file("still.png");
  const auto run =
      runOnTerminal({testing::kViroveBin, "-screenshot", "-bin-ffprobe", "ffprobe", "-bin-ffmpeg", "ffmpeg",
                     "-input", corpusPath("small_movie.mp4"), "-target", target, "-cut-from", "0:0.000000"},
                    TerminalSetup{});
  ASSERT_EQ(run.exitStatus, 0) << run.terminal;
  EXPECT_TRUE(statusDraws(run.terminal).empty()) << "no progress line for one frame";
  const std::vector<std::string> plain = plainLines(run.terminal);
  ASSERT_EQ(plain.size(), 1u) << run.terminal;
  // Accepts a size in whole bytes, such as "812 B", or in KB with one decimal, such as "12.3 KB".
  // There is no share of a target size and no clip length, unlike the line for a clip.
  EXPECT_TRUE(
      std::regex_match(plain[0], std::regex("done: " + target + R"(  \d+(\.\d KB| B)  took \d+\.\d s)")))
      << plain[0];
}

// Each hint follows its error line on a terminal; off it, the log holds
// exactly the run's own lines and no hint.
TEST(TerminalE2E, HintsAfterTheErrorLine) {
  TempDir dir;
  const std::vector<std::string> clip{"-input",     "/v/in.mp4", "-target",    "/v/out.mp4", "-cut-from",
                                      "0:0.000000", "-cut-to",   "0:1.000000", "-size",      "1"};
  // Starts with a space so that it can be appended straight to a program name, as the expected
  // command and error lines below do.
  const std::string rateQuery = " " + testing::spaced(testing::frameRateQueryArgs("/v/in.mp4"));
  // The error has two forms. On the terminal the line names the program and the cause, and the
  // command follows on a line of its own; in the log a single message holds the command and the
  // cause together.
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::string errorLine;
    std::vector<std::string> hints;
    std::vector<std::pair<LogLevel, std::string>> log;  // off the terminal, exactly
  } cases[] = {
      {"tool path that does not exist",
       withArgs({"-bin-ffprobe", "/nonexistent/ffprobe"}, clip),
       "ff command failed: ffprobe, start /nonexistent/ffprobe: no such file or directory",
       {"  command: /nonexistent/ffprobe" + rateQuery,
        "hint: /nonexistent/ffprobe does not exist; give the ffprobe program with -bin-ffprobe (a bare name "
        "such as -bin-ffprobe=ffprobe is looked up in PATH)"},
       {{LogLevel::Info, "processing file:'/v/in.mp4' (0:0.000000 -> 0:1.000000)"},
        {LogLevel::Info, "exec command :/nonexistent/ffprobe" + rateQuery},
        {LogLevel::Error,
         "ff command failed: exec failed: running /nonexistent/ffprobe" + rateQuery +
             " failed with stderr : start /nonexistent/ffprobe: no such file or directory"}}},
      {"bare name not in PATH",
       withArgs({"-bin-ffprobe", "no-such-ffprobe"}, clip),
       "ff command failed: no-such-ffprobe, start no-such-ffprobe: executable file not found in $PATH",
       {"  command: no-such-ffprobe" + rateQuery,
        "hint: no \"no-such-ffprobe\" in the PATH directories; give the ffprobe program's full path with "
        "-bin-ffprobe"},
       {{LogLevel::Info, "processing file:'/v/in.mp4' (0:0.000000 -> 0:1.000000)"},
        {LogLevel::Info, "exec command :no-such-ffprobe" + rateQuery},
        {LogLevel::Error,
         "ff command failed: exec failed: running no-such-ffprobe" + rateQuery +
             " failed with stderr : start no-such-ffprobe: executable file not found in $PATH"}}},
  };
  for (const auto& c : cases) {
    const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, c.args), TerminalSetup{});
    EXPECT_EQ(shown.exitStatus, 1) << c.name;
    const std::vector<std::string> lines = screenLines(shown.terminal);
    std::vector<std::string> hints;
    bool afterError = false;
    for (const std::string& line : lines) {
      if (line.rfind("\x1b[31mERRO", 0) == 0) {
        EXPECT_NE(line.find(c.errorLine), std::string::npos) << c.name << ": " << line;
        afterError = true;
      } else if (afterError) {
        // Collects whatever comes after the error line, hint or not, so the comparison below also
        // fails on an extra line. With no error line the list stays empty, which matches neither
        // case.
        hints.push_back(line);
      }
    }
    EXPECT_EQ(hints, c.hints) << c.name << "\n" << shown.terminal;

    const auto quiet = testing::runVirove(c.args);
    EXPECT_EQ(quiet.exitStatus, 1) << c.name;
    EXPECT_EQ(withoutTimes(quiet.err), keyValueLog(c.log)) << c.name;
  }
}

TEST(TerminalE2E, HintForAnFfmpegWithoutVideoToolbox) {
  TempDir dir;
  // Uses ffmpeg itself rather than the adapter, and needs a build without h264_videotoolbox: the
  // failure expected here is that ffmpeg rejecting the option allow_sw.
  const std::vector<std::string> args{"-bin-ffprobe", "ffprobe",
                                      "-bin-ffmpeg",  "ffmpeg",
                                      "-input",       corpusPath("small_movie.mp4"),
                                      "-target",      dir.file("out.mp4"),
                                      "-cut-from",    "0:0.000000",
                                      "-cut-to",      "0:1.000000",
                                      "-size",        "1"};
  const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), TerminalSetup{});
  EXPECT_EQ(shown.exitStatus, 1);
  const std::vector<std::string> lines = screenLines(shown.terminal);
  ASSERT_GE(lines.size(), 2u);
  // The error line names the cause, ffmpeg's last line; its lines before that
  // and the command follow, then the hint.
  std::size_t errorLine = lines.size();
  // Keeps the last error line if there are several. If there is none, the index stays at
  // lines.size() and the assertion below stops the test before it is used.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("\x1b[31mERRO", 0) == 0) {
      errorLine = i;
    }
  }
  ASSERT_LT(errorLine + 2, lines.size()) << shown.terminal;
  EXPECT_NE(lines[errorLine].find("ffmpegProcessVideo command error: Error splitting the argument list: Option "
                                  "not found (ffmpeg, exit status 1)"),
            std::string::npos)
      << lines[errorLine];
  EXPECT_NE(std::find(lines.begin() + static_cast<std::ptrdiff_t>(errorLine), lines.end(),
                      "    Unrecognized option 'allow_sw'."),
            lines.end())
      << shown.terminal;
  // The command comes next to last, right before the hint. The earlier check for at least two
  // lines keeps this index from wrapping around.
  EXPECT_EQ(lines[lines.size() - 2].rfind("  command: ffmpeg -ss 0:0.000000 -i ", 0), 0u) << shown.terminal;
  EXPECT_EQ(lines.back(),
            "hint: this ffmpeg has no h264_videotoolbox encoder (only macOS builds do); use -bin-ffmpeg "
            "virove-ffmpeg, which encodes with libx264");
  const auto quiet = testing::runVirove(args);
  EXPECT_EQ(quiet.exitStatus, 1);
  EXPECT_EQ(quiet.err.find("hint:"), std::string::npos);
  // As many log messages as lines means that nothing but log lines was written, so ffmpeg's own
  // lines did not get out on their own either.
  EXPECT_EQ(testing::logMessages(quiet.err).size(), testing::lines(quiet.err).size());
}

TEST(TerminalE2E, HintForAVideoWithoutRecordingTime) {
  FakeTools fakes;
  // Valid JSON whose tags are empty: the query succeeds and there is just no recording time to
  // find.
  fakes.env["FAKE_TAGS_OUTPUT"] = R"({"streams":[],"format":{"tags":{}}})";
  const std::vector<std::string> args{"-bin-ffprobe", FakeTools::ffprobe(),
                                      "-bin-ffmpeg",  FakeTools::ffmpeg(),
                                      "-input",       "/v/in.mp4",
                                      "-target",      "/v/out.mp4",
                                      "-cut-from",    "0:0.000000",
                                      "-cut-to",      "0:1.000000",
                                      "-size",        "1"};
  TerminalSetup setup;
  setup.env = fakes.env;
  const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), setup);
  ASSERT_EQ(shown.exitStatus, 0) << shown.terminal;
  // With no recording time the clock stands at midnight UTC on the first day of year 1, which at
  // +1000 reads 10:00:00. The hint has to be the very next line.
  EXPECT_EQ(lineAfter(shown.terminal, "detect timestamp mode: 0001-01-01 10:00:00 +1000 TZ"),
            "hint: this video carries no recording time, so the clock starts at year 1; set its start with "
            "-force-start-timestamp=<unix seconds>");
  // Not with the clock off, nor with a forced start.
  for (const char* extra : {"-print-time=false", "-force-start-timestamp=1570000000"}) {
    // The same fake tags as before, so the extra option is the one thing that can make the hint go
    // away.
    const auto calm = runOnTerminal(withArgs({testing::kViroveBin, extra}, args), setup);
    ASSERT_EQ(calm.exitStatus, 0) << calm.terminal;
    EXPECT_EQ(calm.terminal.find("hint:"), std::string::npos) << extra;
  }
  const auto quiet = testing::runVirove(args, fakes.env);
  ASSERT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.err.find("hint:"), std::string::npos);
  EXPECT_EQ(testing::logMessages(quiet.err).size(), testing::lines(quiet.err).size());
}

// A camera AVI whose recording time reads "2006-10-29 14:33:55": the error
// stays where the clock needs that time, and a hint names the text and the
// two options that do without it.
TEST(TerminalE2E, HintForACameraRecordingTime) {
  const std::string video = corpusPath("movie.avi");
  TempDir out;
  const std::string hint =
      "hint: the recording time \"2006-10-29 14:33:55\" in format.tags.creation_time is not an RFC 3339 time "
      "(such as 2019-10-05T04:03:22Z); a clip or still can do without it: start the clock with "
      "-force-start-timestamp=<unix seconds>, or leave the clock out with -print-time=false";
  // The same text is looked for inside the terminal's error line and expected as the whole last
  // message of the log.
  const std::string error =
      "ff command failed: Unmarshal json error: cannot parse \"2006-10-29 14:33:55\" in "
      "format.tags.creation_time "
      "as an RFC 3339 time";
  // Two ways to need the recording time: a clip with its clock on, and -detect-time, which takes
  // neither a target nor an encoder. The hint is the same for both.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter, "-input", video, "-target",
            out.file("clip.mp4"), "-cut-from", "0:1.000000", "-cut-to", "0:2.000000", "-size", "0.05"},
           {"-detect-time", "-bin-ffprobe", "ffprobe", "-input", video}}) {
    const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), TerminalSetup{});
    EXPECT_EQ(shown.exitStatus, 1) << shown.terminal;
    EXPECT_EQ(lineAfter(shown.terminal, error), hint) << shown.terminal;
    const auto quiet = testing::runVirove(args);
    EXPECT_EQ(quiet.exitStatus, 1);
    EXPECT_EQ(testing::logMessages(quiet.err).back(), error);
    EXPECT_EQ(quiet.err.find("hint:"), std::string::npos);
  }
}

}  // namespace
}  // namespace virove
