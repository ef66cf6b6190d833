// What the package installs beside the binaries: the man pages (every option
// documented, no formatter warning) and the bash completion (run in a real
// bash against the built virove).
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::ProgramRun;
using testing::runProgram;
using testing::TempDir;

// Runs virove with -h and reads the names from its standard error, so the man page and completion
// tests follow the program's own listing. A line counts when it starts with exactly two spaces and
// a dash: "  -cut-from" gives "cut-from", without the dash.
std::set<std::string> listedOptions() {
  const ProgramRun run = testing::runVirove({"-h"});
  std::set<std::string> names;
  const std::regex entry("^  -([a-z0-9-]+)");
  for (const std::string& line : testing::lines(run.err)) {
    std::smatch match;
    if (std::regex_search(line, match, entry)) {
      names.insert(match[1]);
    }
  }
  return names;
}

TEST(ManPage, DocumentsEveryOptionOfTheUsageListing) {
  const std::set<std::string> names = listedOptions();
  // Guards against an empty or cut-off listing, with which the loop below would pass while
  // checking little or nothing.
  ASSERT_GE(names.size(), 17u);
  const std::string page = testing::readFile(VIROVE_SOURCE_DIR "/man/virove.1.scd.in");
  for (const std::string& name : names) {
    // Each option has an entry of its own: a line starting "*-name*".
    EXPECT_NE(page.find("\n*-" + name + "*"), std::string::npos) << "-" << name << " has no entry in virove(1)";
  }
}

TEST(ManPage, FormatsWithoutWarnings) {
#ifndef VIROVE_MAN_PAGES_DIR
  GTEST_SKIP() << "built with -DVIROVE_MAN_PAGES=OFF";
#else
  if (!testing::fileExists("/usr/bin/man")) {
    GTEST_SKIP() << "man is not installed";
  }
  for (const char* page : {"virove.1", "virove-ffmpeg.1", "virove-batch.1"}) {
    const std::string path = std::string(VIROVE_MAN_PAGES_DIR) + "/" + page;
    ASSERT_TRUE(testing::fileExists(path)) << path;
    // Where lines break depends on the width, and so can the formatter's warnings; hence a narrow
    // and a wide run.
    for (const char* width : {"80", "200"}) {
      // With -l man formats the file at this path instead of searching for an installed page. The
      // warnings go to standard error, which is why it must be empty below.
      const ProgramRun run = runProgram({"/usr/bin/man", "--warnings", "-l", path}, {{"MANWIDTH", width}});
      EXPECT_EQ(run.exitStatus, 0) << page;
      EXPECT_EQ(run.err, "") << page << " at width " << width;
      EXPECT_NE(run.out.find("EXIT STATUS"), std::string::npos) << page;
    }
  }
#endif
}

// The words a completion run printed, one a line.
std::set<std::string> offersOf(const ProgramRun& run) {
  // These are EXPECT and not ASSERT because a fatal assertion can stand only in a function that
  // returns void.
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::set<std::string> offers;
  for (const std::string& line : testing::lines(run.out)) {
    // printf prints one empty line even when COMPREPLY is empty. Dropping it turns "no offers"
    // into an empty set.
    if (!line.empty()) {
      offers.insert(line);
    }
  }
  return offers;
}

// Completes the words as bash would with the cursor at the end of the last
// one ("" for a new word) and returns the offers, sorted.
std::set<std::string> complete(const std::vector<std::string>& words) {
  // The first word after the -c script becomes $0, here the completion file to source, and the
  // rest become $@, the command and its words. For {"-cut-"} that makes two words, so COMP_CWORD
  // is 1, the index of the last one.
  std::vector<std::string> argv{"/bin/bash", "--norc", "--noprofile", "-c",
                                "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _virove; "
                                "printf '%s\\n' \"${COMPREPLY[@]}\"",
                                VIROVE_SOURCE_DIR "/packaging/bash-completion/virove", testing::kViroveBin};
  argv.insert(argv.end(), words.begin(), words.end());
  const ProgramRun run = runProgram(argv);
  return offersOf(run);
}

// The same for virove-batch, whose virove is the one under test.
std::set<std::string> completeBatch(const std::vector<std::string>& words) {
  // Here $@ holds only the words after the command, since the script itself puts virove-batch in
  // front. The last index is therefore $# and not $# - 1: for {"--"} it is 1.
  std::vector<std::string> argv{"/bin/bash", "--norc", "--noprofile", "-c",
                                "source \"$0\"; COMP_WORDS=(virove-batch \"$@\"); COMP_CWORD=$#; _virove_batch; "
                                "printf '%s\\n' \"${COMPREPLY[@]}\"",
                                VIROVE_SOURCE_DIR "/packaging/bash-completion/virove-batch"};
  argv.insert(argv.end(), words.begin(), words.end());
  const ProgramRun run = runProgram(argv, {{"VIROVE", testing::kViroveBin}});
  return offersOf(run);
}

TEST(BashCompletion, VirovebatchOwnOptionsThenListThenFolderThenViroveOptions) {
  TempDir dir;
  dir.write("clips.csv", "");
  dir.write("notes.txt", "");
  testing::runProgram({"/bin/mkdir", dir.file("more")});
  const std::string prefix = dir.path() + "/";
  const std::set<std::string> everything{prefix + "clips.csv", prefix + "notes.txt", prefix + "more"};
  // Folders stay among the offers for a list, while notes.txt is filtered out.
  const std::set<std::string> lists{prefix + "clips.csv", prefix + "more"};
  const std::set<std::string> folders{prefix + "more"};
  EXPECT_EQ(completeBatch({"--"}), (std::set<std::string>{"--joblog", "--report", "--"}));
  EXPECT_EQ(completeBatch({"--re"}), std::set<std::string>{"--report"});
  EXPECT_EQ(completeBatch({prefix}), lists);
  EXPECT_EQ(completeBatch({"--report", prefix}), lists);
  EXPECT_EQ(completeBatch({"--joblog", prefix}), everything) << "the job log is any file";
  // --joblog takes the next word as its value and --report takes none. So runs.log is not counted
  // as the list, and the list is still what is completed here.
  EXPECT_EQ(completeBatch({"--joblog", "runs.log", "--report", prefix}), lists);
  EXPECT_EQ(completeBatch({"clips.csv", prefix}), folders);
  EXPECT_EQ(completeBatch({"--report", "clips.csv", prefix}), folders);
  // After the folder, virove's options and their values.
  EXPECT_EQ(completeBatch({"clips.csv", "out", "--bin-ff"}), (std::set<std::string>{"--bin-ffmpeg", "--bin-ffprobe"}));
  EXPECT_EQ(completeBatch({"clips.csv", "out", "-bin-ffmpeg", prefix}), everything);
  EXPECT_EQ(completeBatch({"clips.csv", "out", "-debug", "="}), (std::set<std::string>{"true", "false"}));
}

TEST(BashCompletion, OptionNamesWithOneOrTwoDashes) {
  EXPECT_EQ(complete({"--bin-ff"}), (std::set<std::string>{"--bin-ffmpeg", "--bin-ffprobe"}));
  EXPECT_EQ(complete({"-cut-"}), (std::set<std::string>{"-cut-from", "-cut-to"}));
  // listedOptions leaves out the leading dash, so it is put back here. A lone dash must offer
  // exactly the listed names, each with one dash.
  std::set<std::string> all;
  for (const std::string& name : listedOptions()) {
    all.insert("-" + name);
  }
  EXPECT_EQ(complete({"-"}), all);
  EXPECT_EQ(complete({"-nothing-like-this"}), std::set<std::string>{});
}

TEST(BashCompletion, SwitchValuesAfterEquals) {
  // bash hands "-print-time=f" over as three words: -print-time, =, f.
  EXPECT_EQ(complete({"-print-time", "="}), (std::set<std::string>{"true", "false"}));
  EXPECT_EQ(complete({"--batch", "=", "f"}), std::set<std::string>{"false"});
  EXPECT_EQ(complete({"-size", "="}), std::set<std::string>{}) << "-size takes a number, not a word";
}

TEST(BashCompletion, FilesForPathOptionsAndCsvListsInBatchMode) {
  TempDir dir;
  dir.write("clips.csv", "");
  dir.write("trip one.mp4", "");
  dir.write("notes.txt", "");
  testing::runProgram({"/bin/mkdir", dir.file("more")});
  const std::string prefix = dir.path() + "/";
  const std::set<std::string> everything{prefix + "clips.csv", prefix + "trip one.mp4", prefix + "notes.txt",
                                         prefix + "more"};
  for (const char* option : {"-input", "-target", "--bin-ffmpeg", "-bin-ffprobe"}) {
    EXPECT_EQ(complete({option, prefix}), everything) << option;
  }
  // The name with a space comes back as one unescaped offer; split at the space it would be two
  // lines and the sets would differ.
  EXPECT_EQ(complete({"-input", "=", prefix + "trip"}), std::set<std::string>{prefix + "trip one.mp4"});
  const std::set<std::string> lists{prefix + "clips.csv", prefix + "more"};
  // -batch earlier on the line narrows what -input offers to csv files and folders. The next case
  // has another switch before it and the equals form.
  EXPECT_EQ(complete({"-batch", "-input", prefix}), lists);
  EXPECT_EQ(complete({"-debug", "--batch", "-input", "=", prefix}), lists);
  EXPECT_EQ(complete({"-cut-from", prefix}), std::set<std::string>{}) << "an offset is not a file";
  // -debug takes a value only after an equals sign, so the path is already the first word that is
  // no option, and nothing is offered.
  EXPECT_EQ(complete({"-debug", prefix}), std::set<std::string>{}) << "options end at the first other word";
}

}  // namespace
}  // namespace virove
