// Whatever a tool writes and whatever a batch list holds, the memory virove
// and the driver use stays bounded, and the run ends with an error line and
// exit status 1, never an abort, leaving no tool running.
#include <signal.h>

#include <map>
#include <string>
#include <vector>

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
    if (testing::kPlainViroveBin.empty()) {
      GTEST_SKIP() << "no virove built without the sanitizers (VIROVE_UNSANITIZED_PROGRAMS): AddressSanitizer "
                      "reserves more address space than any limit leaves";
    }
  }

  // Runs a single clip with `ffmpegBody` as the encoder, under a limit of
  // `megabytes` of address space.
  testing::ProgramRun runLimited(const std::string& ffmpegBody, int megabytes) {
    const std::string ffmpeg =
        dir.write("ffmpeg", "#!/bin/bash\necho $$ > '" + dir.file("pid") + "'\n" + ffmpegBody, true);
    std::vector<std::string> argv{"/usr/bin/prlimit",
                                  "--as=" + std::to_string(megabytes * 1024L * 1024L),
                                  testing::kPlainViroveBin,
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
  // Standard output without end, from a tool that would go on writing for
  // ever: the run fails at the limit of standard output, well before the
  // address space runs out.
  const auto run = runLimited("exec cat /dev/zero\n", 400);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  const auto messages = logMessages(run.err);
  ASSERT_FALSE(messages.empty()) << run.err;
  EXPECT_EQ(messages.back().rfind("ffmpegProcessVideo command error: exec failed: running ", 0), 0u)
      << messages.back().substr(0, 300);
  EXPECT_TRUE(messages.back().ends_with("failed with stderr : standard output over the limit (8 MiB)"))
      << messages.back().substr(0, 300);
  expectToolGone();
}

TEST_F(MemoryLimitTest, AFailedRunsLargeStandardErrorIsReportedByItsEnd) {
  // 220 MB of standard error and a failed run: the error line carries the
  // last 4 MiB, the cause at the end included, and says how much it left out.
  const auto run =
      runLimited("head -c 230686720 /dev/zero | tr '\\0' e >&2\necho ' the cause' >&2\nexit 1\n", 400);
  EXPECT_EQ(run.exitStatus, 1) << run.err.substr(0, 300);
  const auto messages = logMessages(run.err);
  ASSERT_FALSE(messages.empty());
  const std::string& last = messages.back();
  EXPECT_EQ(last.rfind("ffmpegProcessVideo command error: exec failed: running ", 0), 0u) << last.substr(0, 300);
  EXPECT_NE(last.find(" failed with stderr [226492427 earlier bytes left out]\neeee"), std::string::npos)
      << last.substr(0, 2000);
  EXPECT_TRUE(last.ends_with("eeee the cause\n: exit status 1")) << last.substr(last.size() - 100);
  EXPECT_LT(last.size(), std::size_t{5} << 20);
  EXPECT_GE(last.size(), std::size_t{4} << 20);
  expectToolGone();
}

// The peak resident memory of virove and the driver, measured as the issue's
// three runs that filled the memory did: a tool writing standard error
// without end, a batch list that never ends, a frame-rate line without end.
class BoundedMemoryTest : public ::testing::Test {
 protected:
  // Far below the 256 MB no run may pass; the figures measured are some
  // 10 to 20 MB (a debug build).
  static constexpr long kMostKiB = 64 * 1024;

  void expectBounded(const testing::MeasuredRun& measured) {
    // A sanitized program's shadow and quarantine say nothing about the
    // program: its peak is measured only on the programs built without them.
    if (!plain) {
      return;
    }
    EXPECT_GT(measured.peakKiB, 0);
    EXPECT_LT(measured.peakKiB, kMostKiB) << "peak " << measured.peakKiB / 1024 << " MiB";
  }

  const bool plain = !testing::kPlainViroveBin.empty();
  const std::string virove = plain ? testing::kPlainViroveBin : testing::kViroveBin;
  const std::string driver = plain ? testing::kPlainAdapter : testing::kAdapter;

  TempDir dir;
  FakeTools fakes;
};

TEST_F(BoundedMemoryTest, StandardErrorWithoutEndThroughTheDriver) {
  // Far more standard error than the cap (300 MiB, then the cause), through
  // virove-ffmpeg, which shows it to virove as it comes: each of them keeps
  // only the end.
  const std::string ffmpeg = dir.write(
      "ffmpeg",
      "#!/bin/bash\nhead -c 314572800 /dev/zero | tr '\\0' e >&2\necho ' the cause' >&2\nexit 1\n", true);
  std::map<std::string, std::string> env = fakes.env;
  env["VIROVE_REAL_FFMPEG"] = ffmpeg;
  env["VIROVE_ENCODER"] = "libx264";
  // The driver's seek check runs this ffprobe, not the real one, whose own
  // memory would be measured too.
  env["VIROVE_REAL_FFPROBE"] = FakeTools::ffprobe();
  const auto measured = testing::runProgramMeasured(
      {virove, "-bin-ffprobe", FakeTools::ffprobe(), "-bin-ffmpeg", driver, "-input",
       "/in.mp4", "-target", dir.file("out.mp4"), "-cut-from", "0:1.000000", "-cut-to", "0:3.000000", "-size", "2"},
      env);
  const auto& run = measured.run;
  EXPECT_EQ(run.exitStatus, 1) << run.err.substr(0, 300);
  const auto messages = logMessages(run.err);
  ASSERT_FALSE(messages.empty());
  const std::string& last = messages.back();
  EXPECT_EQ(last.rfind("ffmpegProcessVideo command error: exec failed: running ", 0), 0u) << last.substr(0, 300);
  EXPECT_NE(last.find(" earlier bytes left out]\neeee"), std::string::npos) << last.substr(0, 2000);
  EXPECT_NE(last.find("eeee the cause\n"), std::string::npos) << last.substr(last.size() - 300);
  EXPECT_TRUE(last.ends_with(": exit status 1")) << last.substr(last.size() - 300);
  EXPECT_LT(run.err.size(), std::size_t{5} << 20);
  EXPECT_FALSE(testing::fileExists(dir.file("out.mp4")));
  expectBounded(measured);
}

TEST_F(BoundedMemoryTest, BatchListWithoutEndOrTooLongIsRefused) {
  // 17 MiB of rows naming a file that is not there.
  std::string rows;
  while (rows.size() <= (std::size_t{17} << 20)) {
    rows += "/nowhere/trip.mp4,0:01,0:03,2\n";
  }
  const std::string longList = dir.write("long.csv", rows);
  for (const std::string& list : {std::string("/dev/zero"), longList}) {
    SCOPED_TRACE(list);
    const auto measured = testing::runProgramMeasured(
        {virove, "-bin-ffprobe", FakeTools::ffprobe(), "-bin-ffmpeg", FakeTools::ffmpeg(), "-batch",
         "-input", list, "-target", dir.path()},
        fakes.env);
    EXPECT_EQ(measured.run.exitStatus, 1) << measured.run.err.substr(0, 300);
    EXPECT_EQ(logMessages(measured.run.err),
              std::vector<std::string>{"read CSV failed: read " + list +
                                       ": longer than 16 MiB, the most a batch list may hold\n"});
    EXPECT_TRUE(fakes.calls().empty());
    expectBounded(measured);
  }
}

TEST_F(BoundedMemoryTest, FrameRateLineWithoutEndFailsAtTheLimitOfStandardOutput) {
  // 100 MB of frame rate without a line end.
  const std::string ffprobe = dir.write("ffprobe",
                                        "#!/bin/bash\nfor a; do\n  if [ \"$a\" = stream=r_frame_rate ]; then\n"
                                        "    head -c 104857600 /dev/zero | tr '\\0' 3\n    exit 0\n  fi\ndone\n"
                                        "exec '" + FakeTools::ffprobe() + "' \"$@\"\n",
                                        true);
  const auto measured = testing::runProgramMeasured(
      {virove, "-bin-ffprobe", ffprobe, "-bin-ffmpeg", FakeTools::ffmpeg(), "-input", "/in.mp4",
       "-target", dir.file("out.mp4"), "-cut-from", "0:1.000000", "-cut-to", "0:3.000000", "-size", "2"},
      fakes.env);
  const auto& run = measured.run;
  EXPECT_EQ(run.exitStatus, 1) << run.err.substr(0, 300);
  const auto messages = logMessages(run.err);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "ff command failed: exec failed: running " + ffprobe +
                                 " -v quiet /in.mp4 -show_entries stream=r_frame_rate -of compact=p=0:nk=1 "
                                 "-select_streams v:0 failed with stderr : standard output over the limit (8 MiB)");
  EXPECT_LT(run.err.size(), std::size_t{64} << 10);
  EXPECT_TRUE(fakes.ffmpegCalls().empty());
  expectBounded(measured);
}

}  // namespace
}  // namespace virove
