// What a run on a terminal says about its command line before any work:
// words the option parser did not read, a crop that cannot be made as
// written. Off a terminal the run is the one it always was, byte for byte.
#include <gtest/gtest.h>

#include <regex>

#include "test_support/fake_tools.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/terminal_run.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using testing::FakeTools;
using testing::runOnTerminal;
using testing::screenLines;
using testing::TempDir;
using testing::TerminalSetup;
using testing::withArgs;

// Standard error with the time of each log line taken out.
std::string untimedLog(const std::string& err) {
  // With multiline, ^ matches at the start of each line, so the time goes from all of them and not
  // just the first. Two runs compared with each other happen at different moments, and the rest of
  // their logs must be equal.
  return std::regex_replace(err, std::regex("^time=\"[^\"]*\" ", std::regex::multiline), "");
}

// The part shared by the refusals and the warning. The cases wrap the text before it in
// std::string, because two C strings can't be joined with +.
constexpr const char* kNotRead = "not read, as options end at the first word that is not one: ";

// Each case runs three times: on a terminal with all its words, off a terminal with the same
// words, and off a terminal with only the words the parser reads. The last two must agree in exit
// status, output and log.
TEST(CommandChecksE2E, WordsThatWereNotRead) {
  TempDir dir;
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_WRITE"] = "clip";
  const std::vector<std::string> clip{"-input", "/v/in.mp4", "-target",    dir.file("a.mp4"),
                                      "-cut-from", "5",      "-cut-to", "10", "-size", "1"};
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> read;  // what the parser reads of them: off a terminal the run is that run
    // 2 where the run is refused, 0 where it warns and goes on. A trailing "false" is refused
    // because dropping it would leave the switch on, against what was typed; a trailing "true"
    // only repeats the value the switch already has.
    int terminalExit;
    std::vector<std::string> lines;  // on the terminal, before anything else
  } cases[] = {
      {"-print-time false at the end", withArgs(clip, {"-print-time", "false"}), withArgs(clip, {"-print-time"}), 2,
       {std::string("not run: this word was ") + kNotRead + "false",
        "hint: a switch takes its value with =: -print-time=false"}},
      {"options after the word", withArgs(clip, {"-print-time", "false", "-crop-video=0,0,160,90"}),
       withArgs(clip, {"-print-time"}), 2,
       {std::string("not run: these words were ") + kNotRead + "false -crop-video=0,0,160,90",
        "hint: a switch takes its value with =: -print-time=false"}},
      {"a target with a blank", withArgs(clip, {"-target", dir.file("my"), "clip.mp4"}),
       withArgs(clip, {"-target", dir.file("my")}), 2,
       {std::string("not run: this word was ") + kNotRead + "clip.mp4",
        "hint: a value with blanks is written in quotes: -target \"" + dir.file("my") + " clip.mp4\""}},
      {"the input without -input", {"trip.mp4"}, {}, 2,
       {std::string("not run: this word was ") + kNotRead + "trip.mp4",
        "hint: the input is given with -input: -input trip.mp4"}},
      {"a switch given the value it has", withArgs(clip, {"-print-time", "true"}), withArgs(clip, {"-print-time"}),
       0,
       {std::string("warning: this word was ") + kNotRead + "true",
        "hint: a switch takes its value with =: -print-time=true"}},
  };
  for (const auto& c : cases) {
    // New for each case, so that the checks on calls() and ffmpegCalls() below see the terminal
    // run of this case and nothing from an earlier one.
    FakeTools onTerminal;
    onTerminal.env["FAKE_FFMPEG_WRITE"] = "clip";
    TerminalSetup setup;
    setup.env = onTerminal.env;
    const auto shown = runOnTerminal(withArgs(withArgs({testing::kViroveBin}, onTerminal.options()), c.args), setup);
    EXPECT_EQ(shown.exitStatus, c.terminalExit) << c.name << "\n" << shown.terminal;
    const std::vector<std::string> lines = screenLines(shown.terminal);
    // Fatal, because the comparison below takes this many lines from the front of the screen and
    // would otherwise read past the end.
    ASSERT_GE(lines.size(), c.lines.size()) << c.name << "\n" << shown.terminal;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(c.lines.size())),
              c.lines)
        << c.name;
    // A refused run prints its lines and nothing more, and calls none of the tools, so the refusal
    // comes before any probing as well as before the encode.
    if (c.terminalExit == 2) {
      EXPECT_EQ(lines.size(), c.lines.size()) << c.name << ": nothing else\n" << shown.terminal;
      EXPECT_TRUE(onTerminal.calls().empty()) << c.name << ": no tool ran";
    } else {
      EXPECT_FALSE(onTerminal.ffmpegCalls().empty()) << c.name << ": the run went on";
    }

    // Off a terminal: the run of what the parser read, as it always was.
    const auto quiet = fakes.run(c.args);
    // For the input given without -input this is a run with no arguments of its own. Whatever
    // status it ends with, the run with the stray word must end with the same.
    const auto asRead = fakes.run(c.read);
    EXPECT_EQ(quiet.exitStatus, asRead.exitStatus) << c.name;
    EXPECT_EQ(quiet.out, asRead.out) << c.name;
    EXPECT_EQ(untimedLog(quiet.err), untimedLog(asRead.err)) << c.name;
    EXPECT_EQ(quiet.err.find("not read"), std::string::npos) << c.name;
  }
}

// A -print-time false at the end, off a terminal, leaves the clock in the
// clip: the filter the encoder gets draws it.
TEST(CommandChecksE2E, OffATerminalATrailingFalseLeavesTheClock) {
  TempDir dir;
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_WRITE"] = "clip";
  const auto run = fakes.run({"-input", "/v/in.mp4", "-target", dir.file("a.mp4"), "-cut-from", "5", "-cut-to", "10",
                              "-size", "1", "-print-time", "false"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto calls = fakes.ffmpegCalls();
  ASSERT_EQ(calls.size(), 1u);
  // Index 10 is where the filter stands in the recorded argument list, so a change in the order of
  // the encoder's arguments has to be followed here and in the crop test. at() throws on a shorter
  // list instead of reading outside it.
  EXPECT_NE(calls[0].at(10).find("localtime"), std::string::npos) << calls[0].at(10);
}

// Every crop runs on a terminal, where it may be refused, warned about or accepted, and again off
// a terminal, where all of them reach the encoder with exit status 0.
TEST(CommandChecksE2E, Crops) {
  TempDir dir;
  const std::vector<std::string> clip{"-input", "/v/in.mp4", "-target",    dir.file("a.mp4"),
                                      "-cut-from", "5",      "-cut-to", "10", "-size", "1"};
  constexpr const char* kFix = "hint: the crop is left,top,width,height in whole pixels, as in "
                               "-crop-video=10,20,640,360";
  const struct {
    std::string crop;
    int terminalExit;
    std::vector<std::string> lines;
    std::string infoLine;  // off the terminal, the first line, as always
    // The crop is typed as left,top,width,height but the filter takes width:height:left:top, so
    // 10,20,50,100 becomes crop=50:100:10:20. Without four parts no crop is made and the filter
    // begins with drawtext=. An empty width stays empty, as in crop=:100:10:20.
    std::string filterStart;  // the encoder's filter
  } cases[] = {
      {"640x360+0+0", 2,
       {"not run: -crop-video=640x360+0+0 is not four parts x,y,w,h, so the clip would not be cropped",
        "hint: the crop is left,top,width,height in whole pixels: -crop-video=0,0,640,360"},
       "crop video configured but args not correct '640x360+0+0', skip", "drawtext="},
      {"10,20,50", 2,
       {"not run: -crop-video=10,20,50 is not four parts x,y,w,h, so the clip would not be cropped", kFix},
       "crop video configured but args not correct '10,20,50', skip", "drawtext="},
      {"10,20,,100", 2, {"not run: -crop-video=10,20,,100: its width is empty", kFix},
       "crop video enabled '10, 20, , 100'", "crop=:100:10:20, "},
      {"10,20,0,100", 2, {"not run: -crop-video=10,20,0,100: its width is 0", kFix},
       "crop video enabled '10, 20, 0, 100'", "crop=0:100:10:20, "},
      {"10.5,20,50,100", 0,
       {"warning: -crop-video=10.5,20,50,100: its left edge 10.5 is not a whole number of pixels (ffmpeg reads it "
        "as an expression)",
        kFix},
       "crop video enabled '10.5, 20, 50, 100'", "crop=50:100:10.5:20, "},
      {"10,20,50,100", 0, {}, "crop video enabled '10, 20, 50, 100'", "crop=50:100:10:20, "},
  };
  for (const auto& c : cases) {
    // Option and value are one word joined by =, so the value can't be taken for a stray word.
    const std::vector<std::string> args = withArgs(clip, {"-crop-video=" + c.crop});
    FakeTools onTerminal;
    onTerminal.env["FAKE_FFMPEG_WRITE"] = "clip";
    TerminalSetup setup;
    setup.env = onTerminal.env;
    const auto shown = runOnTerminal(withArgs(withArgs({testing::kViroveBin}, onTerminal.options()), args), setup);
    EXPECT_EQ(shown.exitStatus, c.terminalExit) << c.crop << "\n" << shown.terminal;
    const std::vector<std::string> lines = screenLines(shown.terminal);
    // A run that goes on needs one line more than the expected ones, since the line after them is
    // read below and must hold the crop's own message.
    ASSERT_GE(lines.size(), c.lines.size() + (c.terminalExit == 2 ? 0 : 1)) << c.crop << "\n" << shown.terminal;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(c.lines.size())),
              c.lines)
        << c.crop;
    if (c.terminalExit == 2) {
      EXPECT_EQ(lines.size(), c.lines.size()) << c.crop << ": nothing else\n" << shown.terminal;
      EXPECT_TRUE(onTerminal.calls().empty()) << c.crop << ": no tool ran";
    } else {
      // The run goes on, the crop's own line first.
      EXPECT_NE(lines[c.lines.size()].find(c.infoLine), std::string::npos) << lines[c.lines.size()];
    }

    // Off a terminal, every case runs as it always did.
    FakeTools fakes;
    fakes.env["FAKE_FFMPEG_WRITE"] = "clip";
    const auto quiet = fakes.run(args);
    EXPECT_EQ(quiet.exitStatus, 0) << c.crop << "\n" << quiet.err;
    const std::vector<std::string> messages = testing::logMessages(quiet.err);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), c.infoLine);
    // As many log messages as lines means that nothing was printed outside the log format, so no
    // "not run:" or "hint:" line has slipped in.
    EXPECT_EQ(messages.size(), testing::lines(quiet.err).size()) << "log lines only";
    const auto calls = fakes.ffmpegCalls();
    ASSERT_EQ(calls.size(), 1u) << c.crop;
    // rfind with position 0 can only match at the very start, so this checks that the filter
    // begins with the text and not merely that it contains it.
    EXPECT_EQ(calls[0].at(10).rfind(c.filterStart, 0), 0u) << calls[0].at(10);
  }
}

}  // namespace
}  // namespace virove
