// Running out of memory (an address-space limit set with prlimit) ends the run
// with an error line and exit status 1, never an abort, and leaves no tool
// running.
#include <signal.h>

#include <gtest/gtest.h>

#include "test_support/fake_tools.h"
#include "test_support/process.h"

namespace virove {
namespace {

using testing::FakeTools;
using testing::logMessages;
using testing::TempDir;

class MemoryLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
  }

  // Runs a single clip with `ffmpegBody` as the encoder, under a limit of
  // `megabytes` of address space.
  testing::ProgramRun runLimited(const std::string& ffmpegBody, int megabytes) {
    const std::string ffmpeg =
        dir.write("ffmpeg", "#!/bin/bash\necho $$ > '" + dir.file("pid") + "'\n" + ffmpegBody, true);
    std::vector<std::string> argv{"/usr/bin/prlimit",
                                  "--as=" + std::to_string(megabytes * 1024L * 1024L),
                                  testing::kViroveBin,
                                  "-bin-ffprobe",
                                  FakeTools::ffprobe(),
                                  "-bin-ffmpeg",
                                  ffmpeg,
                                  "-input",
                                  "/in.mp4",
                                  "-target",
                                  dir.file("out.mp4"),
                                  "-cut-from",
                                  "0:1.000000",
                                  "-cut-to",
                                  "0:3.000000",
                                  "-size",
                                  "2"};
    return testing::runProgram(argv, fakes.env);
  }

  void expectToolGone() {
    const pid_t pid = std::stoi(testing::readFile(dir.file("pid")));
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the tool outlived virove";
  }

  TempDir dir;
  FakeTools fakes;
};

TEST_F(MemoryLimitTest, OutputBeyondTheLimitFailsTheRunCleanly) {
  // Far more standard output than the limit allows, from a tool that would
  // go on writing for ever.
  const auto run = runLimited("exec cat /dev/zero\n", 400);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  const auto messages = logMessages(run.err);
  ASSERT_FALSE(messages.empty()) << run.err;
  EXPECT_EQ(messages.back().rfind("ffmpegProcessVideo command error: exec failed: running ", 0), 0u)
      << messages.back().substr(0, 300);
  EXPECT_NE(messages.back().find("failed with stderr : reading output: cannot allocate memory"),
            std::string::npos)
      << messages.back().substr(0, 300);
  expectToolGone();
}

TEST_F(MemoryLimitTest, AFailedRunsLargeStandardErrorIsReportedWhole) {
  // 100 MB of standard error and a failed run: the error text carries all of
  // it and is logged without further copies, well within 400 MB.
  const auto run = runLimited("head -c 104857600 /dev/zero | tr '\\0' e >&2\nexit 1\n", 400);
  EXPECT_EQ(run.exitStatus, 1) << run.err.substr(0, 300);
  EXPECT_GT(run.err.size(), 104857600u);
  const std::size_t lastLine = run.err.rfind('\n', run.err.size() - 2);
  ASSERT_NE(lastLine, std::string::npos);
  const std::string_view line = std::string_view(run.err).substr(lastLine + 1);
  EXPECT_NE(line.substr(0, 300).find(" level=error msg=\"ffmpegProcessVideo command error: exec failed: running "),
            std::string::npos)
      << line.substr(0, 300);
  EXPECT_TRUE(line.ends_with("eeee: exit status 1\"\n")) << line.substr(line.size() - 100);
  expectToolGone();
}

TEST_F(MemoryLimitTest, OutOfMemoryAfterTheRunIsAnErrorLineNotAnAbort) {
  // 220 MB of standard error fits while the tool runs; the error text that
  // would carry it does not fit beside it.
  const auto run = runLimited("head -c 230686720 /dev/zero | tr '\\0' e >&2\nexit 1\n", 400);
  EXPECT_EQ(run.exitStatus, 1) << run.err.substr(0, 300);
  ASSERT_LT(run.err.size(), 100000u) << "the error text fitted after all";
  const auto messages = logMessages(run.err);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "out of memory");
}

}  // namespace
}  // namespace virove
