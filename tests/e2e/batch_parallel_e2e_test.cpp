// scripts/virove-batch: the rows of a list spread over several virove runs
// by GNU parallel into one folder.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "test_support/fake_tools.h"
#include "test_support/media_check.h"
#include "test_support/process.h"

namespace virove {
namespace {

using testing::namesIn;

using testing::logMessages;
using testing::TempDir;

// Runs the virove-batch script as a child process and judges it by its exit status, its standard
// error and the files it leaves. The first test encodes real videos and holds the spread run
// against a serial batch byte for byte; the next two use the fake tools to provoke failures and
// awkward lists. The last two name a program that does not exist, so a run started by mistake
// would show in the output. The script takes its program from VIROVE, and GNU parallel reads
// default options from PARALLEL; both go in through the environment map of the child.
const std::string kScript = std::string(VIROVE_SCRIPTS_DIR) + "/virove-batch";
// virove-batch runs virove once a row: the programs built without the
// sanitizers where there are such.
const std::string kBatchVirove = testing::kPlainViroveBin.empty() ? kBatchVirove : testing::kPlainViroveBin;
const std::string kBatchDriver = testing::kPlainAdapter.empty() ? kBatchDriver : testing::kPlainAdapter;

// The clips in a folder, without the job log and report beside them.
std::set<std::string> clipsIn(const std::string& folder) {
  std::set<std::string> names;
  for (const std::string& name : namesIn(folder)) {
    // The size test comes first because size() - 4 wraps around for a shorter name and compare
    // would then throw. With > instead of >=, a file named just ".mp4" is no clip.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp4") == 0) {
      names.insert(name);
    }
  }
  return names;
}

// Reads in binary so that bytes are compared untouched. A file that cannot be opened gives an
// empty string, so two missing files would compare equal; callers must establish by other means
// that the files exist.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Throws instead of asserting because a fatal gtest assertion cannot be used in a function that
// returns a value. A folder that already exists is an error too, since mkdir fails on it.
std::string makeFolder(const TempDir& dir, const std::string& name) {
  const std::string path = dir.file(name);
  if (::mkdir(path.c_str(), 0755) != 0) {
    throw std::runtime_error("mkdir " + path);
  }
  return path;
}

// The lines of a run's standard error that the script wrote itself.
std::vector<std::string> scriptLines(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    // The runs of virove write to the same stream without this prefix, so their lines drop out
    // here while the order of the script's own lines is kept.
    if (line.rfind("virove-batch: ", 0) == 0) {
      out.push_back(line);
    }
  }
  return out;
}

std::size_t countOf(const std::vector<std::string>& messages, const std::string& prefix) {
  std::size_t count = 0;
  for (const std::string& message : messages) {
    count += message.rfind(prefix, 0) == 0 ? 1 : 0;
  }
  return count;
}

TEST(BatchParallelE2E, TwoRunsAtATimeMakeTheSameClipsAsASerialRun) {
  TempDir dir;
  const std::string first = dir.file("first.mp4");
  // The space in this name, together with the quotes put round it in the list, shows that a path
  // reaches the run as one word.
  const std::string second = dir.file("second take.mp4");
  for (const std::string& video : {first, second}) {
    testing::makeVideo(video, 2, {"-metadata", "creation_time=2019-10-05T04:03:22Z"},
                       "testsrc2=size=160x120:rate=10");
  }
  std::string rows = "input,cut-from,cut-to,size\n";
  for (const std::string& video : {first, second}) {
    for (const char* range : {"0:0.000000,0:1.000000", "0:0.500000,0:1.500000", "0:1.000000,0:2.000000"}) {
      rows += "\"" + video + "\"," + range + ",0.05\n";
    }
  }
  const std::string list = dir.write("list.csv", rows);
  // Both runs get the same tools, otherwise the byte comparison of their clips would mean nothing.
  const std::vector<std::string> tools{"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", kBatchDriver};

  const std::string serial = makeFolder(dir, "serial");
  std::vector<std::string> serialArgs{"-batch", "-input", list, "-target", serial};
  serialArgs.insert(serialArgs.end(), tools.begin(), tools.end());
  const auto serialRun = testing::runVirove(serialArgs);
  ASSERT_EQ(serialRun.exitStatus, 0) << serialRun.err;

  const std::string spread = makeFolder(dir, "spread");
  std::vector<std::string> argv{kScript, list, spread};
  argv.insert(argv.end(), tools.begin(), tools.end());
  // "-j 2" lets GNU parallel keep two jobs going at once, so rows may finish in a different order
  // than they stand in the list.
  const std::map<std::string, std::string> env{{"PARALLEL", "-j 2"}, {"VIROVE", kBatchVirove}};
  const auto spreadRun = testing::runProgram(argv, env);
  ASSERT_EQ(spreadRun.exitStatus, 0) << spreadRun.err;
  EXPECT_EQ(namesIn(serial).size(), 6u);
  // clipsIn drops the job log, which the script puts in the folder and a serial run does not have.
  EXPECT_EQ(clipsIn(spread), namesIn(serial));
  for (const std::string& name : clipsIn(spread)) {
    EXPECT_TRUE(testing::probeMedia(spread + "/" + name).readable) << name;
    // Compared inside EXPECT_TRUE so that a mismatch prints the clip's name and not two whole
    // videos.
    EXPECT_TRUE(contentOf(spread + "/" + name) == contentOf(serial + "/" + name)) << name;
  }
  // Every row under its own line of the list, the header sent to no run, and
  // one count over all runs.
  const auto messages = logMessages(spreadRun.err);
  // Rows finish in no fixed order, so each line number is looked up by itself instead of comparing
  // the messages as a sequence.
  for (int line = 2; line <= 7; ++line) {
    EXPECT_EQ(countOf(messages, "CSV row on line " + std::to_string(line) + " made " + spread + "/"), 1u)
        << line << spreadRun.err;
  }
  EXPECT_EQ(countOf(messages, "CSV line 1 read as the header"), 0u);
  // Each of the six runs still writes a summary of its own one row; the single total comes from
  // the script and is checked next.
  EXPECT_EQ(countOf(messages, "batch into "), 6u);
  EXPECT_EQ(scriptLines(spreadRun.err),
            (std::vector<std::string>{
                "virove-batch: CSV line 1 read as the header, sent to no run",
                "virove-batch: batch into " + spread + "/: 6 made, 0 skipped, 0 failed (rows per host: this machine 6)",
                "virove-batch: job log " + spread + "/virove-batch.joblog"}));
  // The job log: one run per row, each on this machine (":"), all succeeded.
  std::ifstream joblog(spread + "/virove-batch.joblog");
  std::string entry;
  // The first line of the job log holds the column names, so it is taken off before the runs are
  // counted.
  std::getline(joblog, entry);
  EXPECT_EQ(entry.rfind("Seq\tHost\t", 0), 0u) << entry;
  std::size_t runs = 0;
  while (std::getline(joblog, entry)) {
    ++runs;
    EXPECT_NE(entry.find("\t:\t"), std::string::npos) << entry;
  }
  EXPECT_EQ(runs, 6u);

  // Again: every clip is there, nothing is encoded.
  const auto again = testing::runProgram(argv, env);
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  // Skipped rows still report under their line numbers, so six messages remain although no encoder
  // is started.
  EXPECT_EQ(countOf(logMessages(again.err), "CSV row on line "), 6u);
  EXPECT_EQ(countOf(logMessages(again.err), "FFmpeg args will be used: "), 0u);
  // The prefix stops before the part about hosts, so only the three counts are fixed here.
  EXPECT_EQ(countOf(scriptLines(again.err), "virove-batch: batch into " + spread + "/: 0 made, 6 skipped, 0 failed"),
            1u)
      << again.err;
}

TEST(BatchParallelE2E, AFailingRowFailsTheWholeRunAndTheOthersAreMade) {
  TempDir dir;
  const std::string list = dir.write("list.csv",
                                     "/v/a.mp4,0:0.000000,0:1.000000,1\n"
                                     "/v/b.mp4,0:0.000000,0:1.000000,1\n"
                                     "/v/c.mp4,0:0.000000,0:1.000000,1\n");
  const std::string out = makeFolder(dir, "out");
  testing::FakeTools fakes;
  std::map<std::string, std::string> env = fakes.env;
  // Lets the fake encoder leave an output file, so that the successful rows have clips to be
  // counted.
  env["FAKE_FFMPEG_WRITE"] = "clip";
  // Ties the failure to one input and not to a call number, since with two jobs at a time the
  // order of calls is not fixed.
  env["FAKE_FFMPEG_FAIL_ON"] = "/v/b.mp4";
  env["PARALLEL"] = "-j 2";
  env["VIROVE"] = kBatchVirove;
  std::vector<std::string> argv{kScript, list, out};
  const auto tools = fakes.options();
  argv.insert(argv.end(), tools.begin(), tools.end());
  const auto run = testing::runProgram(argv, env);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  // The clips of a and c beside the job log.
  const std::set<std::string> files = namesIn(out);
  // Two clips and the job log make three; a leftover of the failed row would raise the count.
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(files.count("virove-batch.joblog"), 1u);
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& name) { return name.rfind("a_", 0) == 0 || name.rfind("c_", 0) == 0; }), 2);
  EXPECT_EQ(countOf(logMessages(run.err), "CSV row on line 2 ('/v/b.mp4') failed: "), 1u) << run.err;
  const auto lines = scriptLines(run.err);
  EXPECT_EQ(countOf(lines, "virove-batch: the row on line 2 failed on this machine: "), 1u) << run.err;
  EXPECT_EQ(countOf(lines, "virove-batch: batch into " + out + "/: 2 made, 0 skipped, 1 failed"), 1u) << run.err;
}

TEST(BatchParallelE2E, RowsKeepTheirLinesAndRowsNoRunMakesAreCountedFailed) {
  testing::FakeTools fakes;
  const std::string row = "/v/a.mp4,0:0.000000,0:1.000000,1";
  // In the expected lines OUT stands for the folder, whose path is known only once the case runs.
  // The job log line is the same for all the cases, so the loop adds it.
  const struct {
    std::string list;
    std::string virove;
    int exitStatus;
    std::vector<std::string> expected;  // lines of the script, in order
  } cases[] = {
      // Blank lines and CR LF ends: virove names the row's line in the list.
      {"input,cut-from,cut-to,size\r\n\r\n\n" + row + "\r\n",
       kBatchVirove,
       0,
       {"virove-batch: CSV line 1 read as the header, sent to no run",
        "virove-batch: batch into OUT/: 1 made, 0 skipped, 0 failed (rows per host: this machine 1)"}},
      // A first row that may hold numbers goes to a run; virove reads it as
      // the header there, which is no failure.
      {"input,1x,2y,3z\n" + row + "\n",
       kBatchVirove,
       0,
       {"virove-batch: batch into OUT/: 1 made, 0 skipped, 0 failed (rows per host: this machine 1)"}},
      // Further down, such a row is one a serial run fails.
      {row + "\ninput,cut-from,cut-to,size\n",
       kBatchVirove,
       1,
       {"virove-batch: the row on line 2 failed on this machine: its cut-from, cut-to and size are all unreadable",
        "virove-batch: batch into OUT/: 1 made, 0 skipped, 1 failed (rows per host: this machine 2)"}},
      // No virove where the run starts: every row fails, named.
      {row + "\n\n" + row + "x\n",
       "/nonexistent/virove",
       1,
       {"virove-batch: the row on line 1 failed on this machine: virove was not found there (exit status 127)",
        "virove-batch: the row on line 3 failed on this machine: virove was not found there (exit status 127)",
        "virove-batch: batch into OUT/: 0 made, 0 skipped, 2 failed (rows per host: this machine 2)"}},
  };
  for (const auto& c : cases) {
    // A new folder for each case matters because the cases share one row: a clip left by an
    // earlier case would be counted as skipped, not made.
    TempDir dir;
    const std::string list = dir.write("list.csv", c.list);
    const std::string out = makeFolder(dir, "out");
    std::map<std::string, std::string> env = fakes.env;
    env["FAKE_FFMPEG_WRITE"] = "clip";
    env["PARALLEL"] = "-j 2";
    env["VIROVE"] = c.virove;
    // The --joblog option stands before the list and the folder, and virove's own options follow
    // them. It moves the job log out of the clip folder.
    std::vector<std::string> argv{kScript, "--joblog", dir.file("runs.log"), list, out};
    const auto tools = fakes.options();
    argv.insert(argv.end(), tools.begin(), tools.end());
    const auto run = testing::runProgram(argv, env);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.list << run.err;
    std::vector<std::string> expected;
    for (std::string line : c.expected) {
      // Three characters are replaced although four are searched for, so the slash stays: "OUT/: 1
      // made" becomes the folder's path followed by "/: 1 made".
      if (const auto at = line.find("OUT/"); at != std::string::npos) {
        line.replace(at, 3, out);
      }
      expected.push_back(line);
    }
    expected.push_back("virove-batch: job log " + dir.file("runs.log"));
    // Compares the whole sequence, so an additional script line or a changed order fails the case
    // as well.
    EXPECT_EQ(scriptLines(run.err), expected) << c.list << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("runs.log")));
  }
}

TEST(BatchParallelE2E, AListWhoseQuotedFieldHoldsALineBreakIsRefusedBeforeAnyRun) {
  const struct {
    std::string list;
    std::string message;
  } cases[] = {
      {"/v/a.mp4,0:0.000000,0:1.000000,1\n\"/v/b\nc.mp4\",0:0.000000,0:1.000000,1\n",
       "line 2 of LIST: a quoted field holds a line break, which cannot be sent to a run (write the field on one "
       "line); no row was sent"},
      {"/v/a.mp4,0:0.000000,0:1.000000,1\n/v/b\"c.mp4,0:0.000000,0:1.000000,1\n",
       "line 2 of LIST: a double quote inside a field that does not begin with one; no row was sent"},
      {"\"/v/a.mp4\"x,0:0.000000,0:1.000000,1\n",
       "line 1 of LIST: text after the closing double quote of a field; no row was sent"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string list = dir.write("list.csv", c.list);
    const std::string out = makeFolder(dir, "out");
    // Had a row been sent, the missing program would add failure lines, and the exact comparison
    // of standard error below would not hold.
    const auto run = testing::runProgram({kScript, list, out}, {{"VIROVE", "/nonexistent/virove"}});
    EXPECT_EQ(run.exitStatus, 1) << c.list;
    std::string message = c.message;
    message.replace(message.find("LIST"), 4, list);
    EXPECT_EQ(run.err, "virove-batch: " + message + "\n");
    // Empty means that not even a job log was begun.
    EXPECT_TRUE(namesIn(out).empty());
  }
}

// Mistakes in the call itself exit with 2, which keeps them apart from the 1 of a refused list or
// a failed row.
TEST(BatchParallelE2E, UsageErrorsStartNoRun) {
  TempDir dir;
  const std::string list = dir.write("list.csv", "/v/a.mp4,0:0.000000,0:1.000000,1\n");
  const std::string file = dir.write("file.mp4", "");
  // The cases cover a missing folder argument, an unknown option, a folder that is absent or is a
  // file, a list that cannot be read, and a row setting below 1. They can share one temporary
  // folder because none of them is expected to write to it.
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;
  } cases[] = {
      {{list}, {}, "usage: virove-batch [--joblog FILE] [--report] LIST FOLDER [virove option...]\n"},
      {{"--reprot", list, dir.path()}, {}, "usage: virove-batch [--joblog FILE] [--report] LIST FOLDER [virove option...]\n"},
      {{list, dir.file("missing")}, {}, "virove-batch: " + dir.file("missing") + " is not a folder\n"},
      {{list, file}, {}, "virove-batch: " + file + " is not a folder\n"},
      {{dir.file("none.csv"), dir.path()}, {}, "virove-batch: cannot read the list " + dir.file("none.csv") + "\n"},
      {{list, dir.path()},
       {{"VIROVE_BATCH_ROWS", "0"}},
       "virove-batch: VIROVE_BATCH_ROWS must be a whole number from 1, not '0'\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{kScript};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::map<std::string, std::string> env = c.env;
    // Set after copying the case's own environment, so it holds for each case and a started run
    // could not pass unnoticed.
    env["VIROVE"] = "/nonexistent/virove";
    const auto run = testing::runProgram(argv, env);
    EXPECT_EQ(run.exitStatus, 2) << c.message;
    // The message must be all of standard error, so a call is refused at its first mistake with
    // nothing printed before or after.
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace virove
