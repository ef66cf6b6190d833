// A batch from a list into one target, in-process on a fake command runner:
// the rows' tool runs in order, and the row that ends the run.
#include "cli/batch.h"

#include <gtest/gtest.h>

#include "test_support/fake_runner.h"
#include "test_support/temp_dir.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using Fake = testing::FakeCommandRunner;
using testing::kRecordingTimeTags;
using testing::kToolFailure;

class BatchTest : public ::testing::Test {
 protected:
  // A batch job: the list as its input, one target for every row.
  ClipJob listJob(std::string list, std::string target) {
    ClipJob job;
    job.inputFile = std::move(list);
    job.outputFile = std::move(target);
    job.printTimestamp = true;
    job.config = parseConfig(Options{});
    return job;
  }

  Fake runner;
  MediaTools tools{runner, "/opt/ff/ffprobe", "/opt/ff/ffmpeg"};
};

TEST_F(BatchTest, RunsEveryRowInOrderIntoTheTarget) {
  testing::TempDir dir;
  const std::string list = dir.write("list.csv",
                                     "input,from,to,size\n"
                                     "/v/a.mp4,0:1.000000,0:3.000000,2\n"
                                     "/v/b.mp4,0:0.000000,0:2.000000,x\n"
                                     "/v/c.mp4,0:2.000000,0:6.000000,1,extra\n");
  const ClipJob job = listJob(list, "/out/clip.mp4");
  for (int row = 0; row < 2; ++row) {
    runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok(""));
  }
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(runBatchMode(tools, job));
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(runner.calls.size(), 6u);
  EXPECT_EQ(runner.calls[0], testing::rateQuery("/v/a.mp4"));
  EXPECT_EQ(runner.calls[3], testing::rateQuery("/v/c.mp4"));
  EXPECT_EQ(runner.calls[5][4], "/v/c.mp4");
  EXPECT_EQ(runner.calls[5][12], "2048K");
  EXPECT_EQ(runner.calls[5].back(), "/out/clip.mp4");

  // A failing row ends the run there.
  runner = Fake();
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::fails(kToolFailure));
  runner.then(Fake::ok("30/1"));
  ::testing::internal::CaptureStdout();
  const MaybeError err = runBatchMode(tools, job);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message.rfind("ffmpegProcessVideo command error: ", 0), 0u) << err->message;
  EXPECT_EQ(runner.calls.size(), 3u);
}

}  // namespace
}  // namespace virove
