// A batch from a list into one target, in-process on a fake command runner:
// the rows' tool runs in order, and the row that ends the run.
#include "batch/batch.h"

#include <gtest/gtest.h>

#include "test_support/fake_runner.h"
#include "test_support/recording_console.h"
#include "test_support/temp_dir.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using Fake = testing::FakeCommandRunner;
using testing::kRecordingTimeTags;
using testing::kToolFailure;

// The fake runner and the console are declared before the tools because members are initialised in
// that order and the tools are built on both.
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
  testing::RecordingConsole console;
  MediaTools tools{runner, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
};

TEST_F(BatchTest, RunsEveryRowInOrderIntoTheTarget) {
  testing::TempDir dir;
  // The header line is not run as a row, the second row has a size that is no number, and the
  // third has a surplus fifth field. Only the first and third should reach the tools.
  const std::string list = dir.write("list.csv",
                                     "input,from,to,size\n"
                                     "/v/a.mp4,0:1.000000,0:3.000000,2\n"
                                     "/v/b.mp4,0:0.000000,0:2.000000,x\n"
                                     "/v/c.mp4,0:2.000000,0:6.000000,1,extra\n");
  const ClipJob job = listJob(list, "/out/clip.mp4");
  // Each row that runs uses up three queued answers in this order: the rate query, the time tags,
  // then the cut itself. Two rows therefore make the six calls counted below.
  for (int row = 0; row < 2; ++row) {
    runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok(""));
  }
  // An empty error means success, so a row that can't be made does not fail the batch.
  EXPECT_FALSE(runBatchMode(tools, job));
  ASSERT_EQ(runner.calls.size(), 6u);
  EXPECT_EQ(runner.calls[0], testing::rateQuery("/v/a.mp4"));
  EXPECT_EQ(runner.calls[3], testing::rateQuery("/v/c.mp4"));
  EXPECT_EQ(runner.calls[5][4], "/v/c.mp4");
  // The bitrate comes from the row's own size and range: 1 MB is 8192 kilobits, and spread over
  // the 4 seconds from 2 to 6 that gives 2048K.
  EXPECT_EQ(runner.calls[5][12], "2048K");
  EXPECT_EQ(runner.calls[5].back(), "/out/clip.mp4");

  // A failing row ends the run there.
  runner = Fake();
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::fails(kToolFailure));
  // This answer would serve the third row's rate query. It must stay unused, which the count of
  // three calls below proves.
  runner.then(Fake::ok("30/1"));
  const MaybeError err = runBatchMode(tools, job);
  ASSERT_TRUE(err.has_value());
  // Finding the prefix at position 0 is a starts-with check, so the tool's own output may follow
  // it.
  EXPECT_EQ(err->message.rfind("ffmpegProcessVideo command error: ", 0), 0u) << err->message;
  EXPECT_EQ(runner.calls.size(), 3u);

  // The row is left for the hints.
  runner = Fake();
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::fails(kToolFailure));
  std::optional<ListRow> failedRow;
  EXPECT_TRUE(runBatchMode(tools, job, &failedRow));
  ASSERT_TRUE(failedRow);
  EXPECT_EQ(failedRow->line, 2u);
  EXPECT_EQ(failedRow->input, "/v/a.mp4");
  EXPECT_EQ(failedRow->cutFrom, "0:1.000000");
  EXPECT_EQ(failedRow->cutTo, "0:3.000000");
  EXPECT_EQ(failedRow->size, "2");
}

TEST_F(BatchTest, AListSeparatedByAnotherCharacterIsRefusedBeforeAnyRow) {
  const struct {
    std::string list;
    // The separator as the error message words it, or nullopt when the list is not refused on this
    // ground. The decimal comma in "0,5" must not hide the semicolons, while semicolons inside a
    // quoted path don't count.
    std::optional<std::string> separator;
  } cases[] = {
      {"input;cut-from;cut-to;size\n/v/a.mp4;0:1;0:3;0,5\n", "\";\""},
      {"/v/a.mp4;0:1;0:3;1\n/v/b.mp4;0:1;0:3\n", "\";\""},
      {"/v/a.mp4\t0:1\t0:3\t1\n", "tabs"},
      {"/v/a.mp4;0:1;0:3;1\n/v/b.mp4,0:1,0:3,1\n", std::nullopt},  // one row can be made
      {"\"/v/a;b;c;d.mp4\",0:1,0:3,1\n", std::nullopt},
      {"/v/a.mp4;0:1\n", std::nullopt},
      {"just a line\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const Expected<CsvText> records = CsvText::check(c.list);
    ASSERT_TRUE(records) << c.list;
    EXPECT_EQ(foreignSeparator(*records), c.separator) << c.list;
  }

  testing::TempDir dir;
  const std::string list = dir.write("list.csv", "/v/a.mp4;0:1;0:3;1\n");
  const MaybeError err = runBatchMode(tools, listJob(list, "/out/clip.mp4"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "CSV list " + list +
                              " is separated by \";\": a batch list must be comma-separated, as in "
                              "input,cut-from,cut-to,size");
  // No answers were queued and no call was made, so the check comes ahead of even the first rate
  // query.
  EXPECT_TRUE(runner.calls.empty());
}

}  // namespace
}  // namespace virove
