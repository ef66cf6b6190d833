// Batch rows get a single clip's checks and words; a list that is not
// comma-separated is refused; a failure on a terminal shows its cause first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "batch/clip_name.h"
#include "test_support/fake_tools.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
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

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.rfind(start, 0) == 0) {
      out.push_back(line);
    }
  }
  return out;
}

// The screen lines after the last error log line.
std::vector<std::string> linesAfterTheError(const std::string& terminal) {
  std::vector<std::string> out;
  for (const std::string& line : screenLines(terminal)) {
    if (line.rfind("\x1b[31mERRO", 0) == 0) {
      out.clear();
    } else {
      out.push_back(line);
    }
  }
  return out;
}

std::string lastErrorLine(const std::string& terminal) {
  std::string last;
  for (const std::string& line : screenLines(terminal)) {
    if (line.rfind("\x1b[31mERRO", 0) == 0) {
      last = line;
    }
  }
  return last;
}

// A list separated by ";" or tabs is refused before any row, in both batch
// modes, with one line; a list with a ";" inside a field is not.
TEST(BatchRowsE2E, AListThatIsNotCommaSeparated) {
  TempDir dir;
  const std::string folder = dir.file("clips");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const struct {
    std::string name;
    std::string content;
    std::string separator;
  } cases[] = {
      {"semicolons, a header, a decimal comma",
       "input;cut-from;cut-to;size\n/v/a.mp4;0:1;0:3;0,5\n/v/b.mp4;0:4;0:6;1\n", "\";\""},
      {"semicolons without a header", "/v/a.mp4;0:1;0:3;1\r\n", "\";\""},
      {"tabs", "input\tcut-from\tcut-to\tsize\n/v/a.mp4\t0:1\t0:3\t1\n", "tabs"},
  };
  for (const auto& c : cases) {
    const std::string list = dir.write("list.csv", c.content);
    for (const std::string& target : {dir.file("out.mp4"), folder}) {
      FakeTools fakes;
      const auto run = fakes.run({"-batch", "-input", list, "-target", target});
      EXPECT_EQ(run.exitStatus, 1) << c.name;
      EXPECT_EQ(testing::logMessages(run.err),
                std::vector<std::string>{"CSV list " + list + " is separated by " + c.separator +
                                         ": a batch list must be comma-separated, as in input,cut-from,cut-to,size"})
          << c.name << "\n"
          << run.err;
      EXPECT_TRUE(fakes.calls().empty()) << c.name;
    }
  }

  // A comma-separated list whose input names hold ";" is made as always.
  const std::string list = dir.write("list.csv", "\"/v/a;b;c;d.mp4\",0:1,0:3,1\n");
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_WRITE"] = "clip";
  const auto run = fakes.run({"-batch", "-input", list, "-target", dir.file("out.mp4")});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(fakes.ffmpegCalls().size(), 1u);
}

// Into a folder, each faulty row fails with a single clip's words and its
// line, a range or size before any tool runs, an input when its quiet probe
// fails; the others are made.
TEST(BatchRowsE2E, FolderRowsFailInASingleClipsWords) {
  TempDir dir;
  const std::string folder = dir.file("clips");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string video = corpusPath("small_movie.mp4");
  const std::string text = dir.write("notes.txt", "not a video\n");
  const std::string missing = dir.file("missing-clip.mp4");
  const struct {
    std::string row;
    std::string cause;  // empty: made
    bool probed;        // its tools ran
  } cases[] = {
      {video + ",0:0.2,0:0.8,0.05", "", true},
      {video + ",0:0.8,0:0.2,0.05", "cut-to (0:0.2) is before cut-from (0:0.8)", false},
      {video + ",0:0.5,0:0.5,0.05", "cut-to is cut-from (0:0.5), so the clip would be empty; give a later cut-to",
       false},
      {video + ",0:0.1,0:0.6,0", "the size (0) is no number of megabytes above 0", false},
      {video + ",0:0.1,0:0.6,-1", "the size (-1) is no number of megabytes above 0", false},
      {video + ",0:0.1,0:0.6,inf", "the size (inf) is no number of megabytes above 0", false},
      {video + ",0:0.8,0:0.2,0", "cut-to (0:0.2) is before cut-from (0:0.8); the size (0) is no number of "
                                 "megabytes above 0",
       false},
      {missing + ",0:0.1,0:0.6,0.05", missing + " does not exist", true},
      {dir.path() + ",0:0.1,0:0.6,0.05", dir.path() + " is a folder; a row's input is a video file", true},
      {text + ",0:0.1,0:0.6,0.05", "ffprobe finds no video in " + text + "; a row's input is a video file", true},
  };
  std::string list = "input,cut-from,cut-to,size\n";
  for (const auto& c : cases) {
    list += c.row + "\n";
  }
  const std::string listPath = dir.write("list.csv", list);
  const std::vector<std::string> args{"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter, "-batch",
                                      "-input",       listPath,  "-target",     folder};
  const auto run = testing::runVirove(args);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  const std::vector<std::string> messages = testing::logMessages(run.err);
  std::size_t failed = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string line = std::to_string(i + 2);
    const std::string input = c.row.substr(0, c.row.find(','));
    const auto processing = linesStartingWith(messages, "processing file:'" + input + "'");
    if (c.cause.empty()) {
      EXPECT_EQ(linesStartingWith(messages, "CSV row on line " + line + " made ").size(), 1u) << c.row;
      continue;
    }
    ++failed;
    EXPECT_EQ(linesStartingWith(messages, "CSV row on line " + line + " ('"),
              std::vector<std::string>{"CSV row on line " + line + " ('" + input + "') failed: " + c.cause})
        << c.row << "\n"
        << run.err;
    if (!c.probed) {
      EXPECT_EQ(linesStartingWith(messages, "CSV row on line " + line + ", the whole error: ").size(), 0u);
    } else {
      // Off a terminal the whole error follows the short one.
      EXPECT_EQ(linesStartingWith(messages, "CSV row on line " + line +
                                                ", the whole error: ff command failed: exec failed: running ")
                    .size(),
                1u)
          << c.row << "\n"
          << run.err;
    }
  }
  EXPECT_EQ(messages.back(), "batch into " + folder + ": 1 made, 0 skipped, " + std::to_string(failed) + " failed");
  // Only the rows with a sound range and size reached the tools.
  EXPECT_EQ(linesStartingWith(messages, "processing file:").size(), 4u) << run.err;

  // On a terminal: the short line, then the command once; the result line
  // names the clip, not the file it was written under.
  ASSERT_EQ(testing::runProgram({"/bin/rm", "-r", folder}).exitStatus, 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), TerminalSetup{});
  EXPECT_EQ(shown.exitStatus, 1) << shown.terminal;
  const std::vector<std::string> lines = screenLines(shown.terminal);
  const std::string clipName = clipFileName({video, 200'000'000, 800'000'000, 0.05});
  const auto done = linesStartingWith(lines, "row 2/11  done: " + folder + "/" + clipName + "  ");
  EXPECT_EQ(done.size(), 1u) << shown.terminal;
  const auto textFailed = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find("CSV row on line 11 ('" + text + "') failed: ffprobe finds no video in ") != std::string::npos;
  });
  ASSERT_NE(textFailed, lines.end()) << shown.terminal;
  ASSERT_NE(textFailed + 1, lines.end());
  EXPECT_EQ(textFailed[1], "  command: ffprobe -v quiet " + text +
                               " -show_entries stream=r_frame_rate -of compact=p=0:nk=1 -select_streams v:0");
  EXPECT_EQ(shown.terminal.find("the whole error"), std::string::npos);
  for (const std::string& line : linesStartingWith(lines, "row ")) {
    EXPECT_EQ(line.find(".partial"), std::string::npos) << line;
  }
}

// Into a file, whose lines off a terminal are as they always were: on a
// terminal the rows that will not make their clip are named before the
// first runs, and the row the run stops at gets the single clip's hint.
TEST(BatchRowsE2E, RowsOfABatchIntoAFileOnATerminal) {
  TempDir dir;
  const std::string video = corpusPath("small_movie.mp4");
  const std::string missing = dir.file("missing-clip.mp4");
  const std::vector<std::string> tools{"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter};
  const struct {
    std::string name;
    std::string list;
    std::vector<std::string> warnings;
    std::string error;  // the start of the error line, on the terminal
    std::vector<std::string> after;  // lines after it, the command's left out
  } cases[] = {
      {"reversed offsets",
       "input,cut-from,cut-to,size\n" + video + ",0:0.8,0:0.2,1\n" + missing + ",0:0,0:1,1\n",
       {"warning: CSV row on line 2 ('" + video + "'): cut-to (0:0.2) is before cut-from (0:0.8)",
        "warning: CSV row on line 3 ('" + missing + "'): " + missing + " does not exist"},
       "ffmpegProcessVideo command error: virove-ffmpeg: refusing to encode: the bitrate \"-13653K\" is not a "
       "positive number",
       {"hint: the row on line 2: cut-to (0:0.2) is before cut-from (0:0.8)"}},
      {"a missing input", missing + ",0:0,0:1,1\n",
       {"warning: CSV row on line 1 ('" + missing + "'): " + missing + " does not exist"},
       "ff command failed: ffprobe, exit status 1", {"hint: the row on line 1: " + missing + " does not exist"}},
  };
  for (const auto& c : cases) {
    const std::string list = dir.write("list.csv", c.list);
    const std::vector<std::string> args = withArgs(tools, {"-batch", "-input", list, "-target", dir.file("out.mp4")});
    const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), TerminalSetup{});
    EXPECT_EQ(shown.exitStatus, 1) << c.name;
    const std::vector<std::string> lines = screenLines(shown.terminal);
    ASSERT_GE(lines.size(), c.warnings.size()) << shown.terminal;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(c.warnings.size())),
              c.warnings)
        << c.name << "\n"
        << shown.terminal;
    EXPECT_NE(lastErrorLine(shown.terminal).find(c.error), std::string::npos) << lastErrorLine(shown.terminal);
    std::vector<std::string> after = linesAfterTheError(shown.terminal);
    ASSERT_FALSE(after.empty()) << shown.terminal;
    EXPECT_EQ(after.front().rfind("  command: ", 0), 0u) << after.front();
    after.erase(after.begin());
    EXPECT_EQ(after, c.after) << c.name << "\n" << shown.terminal;

    // Off a terminal: the run's lines as they always were, no more.
    const auto quiet = testing::runVirove(args);
    EXPECT_EQ(quiet.exitStatus, 1) << c.name;
    EXPECT_EQ(quiet.err.find("warning"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("hint:"), std::string::npos) << quiet.err;
    EXPECT_EQ(testing::logMessages(quiet.err).size(), testing::lines(quiet.err).size());
    const std::vector<std::string> messages = testing::logMessages(quiet.err);
    EXPECT_NE(messages.back().find(": exec failed: running "), std::string::npos) << messages.back();
    EXPECT_NE(quiet.out.find("command error: exec failed: running "), std::string::npos) << quiet.out;
  }
}

// A failed encode on a terminal that shows both streams: the cause on the
// error line, the command once after it; off a terminal both lines are the
// whole error, as always.
TEST(BatchRowsE2E, AFailedEncodeShowsItsCauseFirstAndItsCommandOnce) {
  TempDir dir;
  const std::vector<std::string> args{"-bin-ffprobe", "ffprobe",    "-bin-ffmpeg", testing::kAdapter,
                                      "-input",       corpusPath("small_movie.mp4"), "-target", dir.file("a.mp4"),
                                      "-cut-from",    "0:0.8",      "-cut-to",     "0:0.2", "-size", "1"};
  TerminalSetup both;
  both.stdoutOnTerminal = true;
  const auto shown = runOnTerminal(withArgs({testing::kViroveBin}, args), both);
  EXPECT_EQ(shown.exitStatus, 1);
  const std::string error = lastErrorLine(shown.terminal);
  EXPECT_NE(error.find("ffmpegProcessVideo command error: virove-ffmpeg: refusing to encode: the bitrate "
                       "\"-13653K\" is not a positive number of kilobits per second (\"<number>K\") (virove-ffmpeg, "
                       "exit status 1)"),
            std::string::npos)
      << error;
  const std::vector<std::string> after = linesAfterTheError(shown.terminal);
  ASSERT_EQ(after.size(), 2u) << shown.terminal;
  EXPECT_EQ(after[0].rfind(std::string("  command: ") + testing::kAdapter + " -ss ", 0), 0u) << after[0];
  EXPECT_EQ(after[1], "hint: cut-to (0:0.2) is before cut-from (0:0.8)");
  EXPECT_EQ(shown.terminal.find("exec failed: running"), std::string::npos) << shown.terminal;

  const auto quiet = testing::runVirove(args);
  EXPECT_EQ(quiet.exitStatus, 1);
  const std::vector<std::string> messages = testing::logMessages(quiet.err);
  EXPECT_EQ(messages.back().rfind(std::string("ffmpegProcessVideo command error: exec failed: running ") +
                                      testing::kAdapter + " -ss ",
                                  0),
            0u)
      << messages.back();
  EXPECT_NE(quiet.out.find(std::string("command error: exec failed: running ") + testing::kAdapter), std::string::npos);
}

}  // namespace
}  // namespace virove
