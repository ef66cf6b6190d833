// scripts/batch-parallel: the rows of a list spread over several virove runs
// by GNU parallel into one folder.
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "test_support/fake_tools.h"
#include "test_support/media_check.h"
#include "test_support/process.h"

namespace virove {
namespace {

using testing::logMessages;
using testing::TempDir;

const std::string kScript = std::string(VIROVE_SCRIPTS_DIR) + "/batch-parallel";

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string makeFolder(const TempDir& dir, const std::string& name) {
  const std::string path = dir.file(name);
  if (::mkdir(path.c_str(), 0755) != 0) {
    throw std::runtime_error("mkdir " + path);
  }
  return path;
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
  const std::vector<std::string> tools{"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter};

  const std::string serial = makeFolder(dir, "serial");
  std::vector<std::string> serialArgs{"-batch", "-input", list, "-target", serial};
  serialArgs.insert(serialArgs.end(), tools.begin(), tools.end());
  const auto serialRun = testing::runVirove(serialArgs);
  ASSERT_EQ(serialRun.exitStatus, 0) << serialRun.err;

  const std::string spread = makeFolder(dir, "spread");
  std::vector<std::string> argv{kScript, list, spread};
  argv.insert(argv.end(), tools.begin(), tools.end());
  const std::map<std::string, std::string> env{{"PARALLEL", "-j 2"}, {"VIROVE", testing::kViroveBin}};
  const auto spreadRun = testing::runProgram(argv, env);
  ASSERT_EQ(spreadRun.exitStatus, 0) << spreadRun.err;
  EXPECT_EQ(filesIn(serial).size(), 6u);
  EXPECT_EQ(filesIn(spread), filesIn(serial));
  for (const std::string& name : filesIn(spread)) {
    EXPECT_TRUE(testing::probeMedia(spread + "/" + name).readable) << name;
  }
  const auto messages = logMessages(spreadRun.err);
  EXPECT_EQ(countOf(messages, "CSV row on line 1 made " + spread + "/"), 6u) << spreadRun.err;
  EXPECT_EQ(countOf(messages, "CSV line 1 read as the header"), 1u);

  // Again: every clip is there, nothing is encoded.
  const auto again = testing::runProgram(argv, env);
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(countOf(logMessages(again.err), "CSV row on line 1: " + spread + "/"), 6u);
  EXPECT_EQ(countOf(logMessages(again.err), "FFmpeg args will be used: "), 0u);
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
  env["FAKE_FFMPEG_WRITE"] = "clip";
  env["FAKE_FFMPEG_FAIL_ON"] = "/v/b.mp4";
  env["PARALLEL"] = "-j 2";
  env["VIROVE"] = testing::kViroveBin;
  std::vector<std::string> argv{kScript, list, out};
  const auto tools = fakes.options();
  argv.insert(argv.end(), tools.begin(), tools.end());
  const auto run = testing::runProgram(argv, env);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(filesIn(out).size(), 2u);
  EXPECT_EQ(countOf(logMessages(run.err), "CSV row on line 1 ('/v/b.mp4') failed: "), 1u) << run.err;
}

TEST(BatchParallelE2E, UsageErrorsStartNoRun) {
  TempDir dir;
  const std::string list = dir.write("list.csv", "/v/a.mp4,0:0.000000,0:1.000000,1\n");
  const std::string file = dir.write("file.mp4", "");
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;
  } cases[] = {
      {{list}, {}, "usage: batch-parallel LIST FOLDER [virove option...]\n"},
      {{list, dir.file("missing")}, {}, "batch-parallel: " + dir.file("missing") + " is not a folder\n"},
      {{list, file}, {}, "batch-parallel: " + file + " is not a folder\n"},
      {{dir.file("none.csv"), dir.path()}, {}, "batch-parallel: cannot read the list " + dir.file("none.csv") + "\n"},
      {{list, dir.path()},
       {{"VIROVE_BATCH_ROWS", "0"}},
       "batch-parallel: VIROVE_BATCH_ROWS must be a whole number from 1, not '0'\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{kScript};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::map<std::string, std::string> env = c.env;
    env["VIROVE"] = "/nonexistent/virove";
    const auto run = testing::runProgram(argv, env);
    EXPECT_EQ(run.exitStatus, 2) << c.message;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace virove
