// Batch into a folder on a fake command runner: which rows run tools, with
// which target, and what a failing encoder run leaves behind.
#include "cli/batch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "cli/clip_name.h"
#include "config/options.h"
#include "test_support/fake_runner.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using Fake = testing::FakeCommandRunner;

// The scripted reply to a row's second tool run, the tag query. The creation time sits under
// format.tags, and the tests hand it out between the frame rate and the encoder run.
const std::string kTags = R"({"format":{"tags":{"creation_time":"2019-10-05T04:03:22Z"}}})";

CsvRecord row(std::size_t line, std::vector<std::string> fields) { return CsvRecord{line, std::move(fields)}; }

// Uses lstat, so a symbolic link counts as present even when its target is gone. A failing lstat
// reads as absent.
bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// The members are initialised in the order they are declared, and later ones use earlier ones:
// folder needs dir, and tools needs runner. Keep that order when adding members.
class BatchFolderTest : public ::testing::Test {
 protected:
  // The clip folder has to be there before a test body runs, since some bodies put an earlier clip
  // in it first.
  void SetUp() override { ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0); }
  // options() is shared beyond one test, so it goes back to its defaults here and a value set in
  // one test can't reach the next.
  void TearDown() override { options() = Options{}; }

  // Builds the expected path with clipFileName itself, so these tests check which clip a row
  // stands for and not how its name is spelled. Seconds are scaled to nanoseconds first: 90
  // becomes 90'000'000'000.
  std::string clipPath(const std::string& input, std::int64_t fromSeconds, std::int64_t toSeconds, double size) {
    return folder + "/" +
           clipFileName({input, fromSeconds * 1'000'000'000, toSeconds * 1'000'000'000, size});
  }

  testing::TempDir dir;
  std::string folder = dir.file("clips");
  Fake runner;
  // The paths only need to be recognisable in runner.calls, as the fake runner answers in place of
  // the tools.
  MediaTools tools{runner, "/opt/ff/ffprobe", "/opt/ff/ffmpeg"};
  Config config = parseConfig();
};

TEST_F(BatchFolderTest, MakesMissingClipsSkipsPresentOnesAndGoesOnPastFailures) {
  const std::string made = clipPath("/v/a.mp4", 1, 3, 2);
  const std::string present = clipPath("/v/b.mp4", 0, 2, 1);
  // The content is a marker: reading it back at the end shows that the skipped row left the file
  // alone.
  std::ofstream(present) << "earlier clip";
  const std::string broken = clipPath("/v/c.mp4", 2, 6, 1);
  const std::vector<CsvRecord> records{
      row(1, {"input", "from", "to", "size"}),
      row(2, {"/v/a.mp4", "0:1.000000", "0:3.000000", "2"}),
      row(3, {"/v/b.mp4", "0:0.000000", "0:2.000000", "1"}),
      row(4, {"/v/c.mp4", "0:2.000000", "0:6.000000", "1"}),
      row(5, {"/v/d.mp4", "0:2.000000", "nonsense", "1"}),
      row(6, {"/v/a.mp4", "0:1.000000", "0:3.000000", "2"}),
  };
  // Replies are used up in call order, three per row that runs: frame rate, tags, encoder. Row 3
  // takes none, so the next three go to row 4.
  runner.then(Fake::ok("30/1")).then(Fake::ok(kTags)).then(Fake::ok("").leaving("clip"));
  // Row 4's encoder fails after writing part of its clip.
  runner.then(Fake::ok("30/1")).then(Fake::ok(kTags)).then(Fake::fails("exec failed: exit status 1").leaving("part"));

  ::testing::internal::CaptureStdout();
  const FolderBatchCounts counts = runBatchIntoFolder(tools, records, folder, config);
  ::testing::internal::GetCapturedStdout();

  // The three counts add up to 5, the six records less the header, which is counted nowhere.
  EXPECT_EQ(counts.made, 1u);
  EXPECT_EQ(counts.skipped, 2u) << "row 3's clip was there; row 6 repeats row 2";
  EXPECT_EQ(counts.failed, 2u) << "row 4's encoder failed; row 5's offset does not parse";
  // The header, the skipped rows and the unreadable row run no tool.
  ASSERT_EQ(runner.calls.size(), 6u);
  // Row 2 makes calls 0 to 2 and row 4 calls 3 to 5, so 2 and 5 are the encoder runs. Argument 4
  // is the input and the last one the target.
  EXPECT_EQ(runner.calls[2][0], "/opt/ff/ffmpeg");
  EXPECT_EQ(runner.calls[2][4], "/v/a.mp4");
  EXPECT_EQ(runner.calls[2].back(), made);
  EXPECT_EQ(runner.calls[5][4], "/v/c.mp4");
  EXPECT_EQ(runner.calls[5].back(), broken);
  EXPECT_TRUE(exists(made));
  EXPECT_FALSE(exists(broken)) << "what the failed run left must not pass for a clip next time";
  std::ifstream kept(present);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier clip");
}

// A clip is named after the position its row names, however it is written.
TEST_F(BatchFolderTest, OffsetsWrittenAnyWayNameTheSameClip) {
  // 90 seconds is 1:30 and also 0:01:30.000000000, so this one file answers for all three rows.
  const std::string present = clipPath("/v/a.mp4", 90, 95, 1);
  std::ofstream(present) << "earlier clip";
  const std::vector<CsvRecord> records{
      row(1, {"/v/a.mp4", "90", "95", "1"}),
      row(2, {"/v/a.mp4", "1:30", "1:35.0", "1"}),
      row(3, {"/v/a.mp4", "0:01:30.000000000", "0:1:35.000000", "1"}),
  };
  // No reply is scripted, because a present clip must be found before a tool is asked. The first
  // record holds data here and is counted, so a header isn't recognised by position alone.
  const FolderBatchCounts counts = runBatchIntoFolder(tools, records, folder, config);
  EXPECT_EQ(counts.skipped, 3u);
  EXPECT_EQ(counts.made + counts.failed, 0u);
  EXPECT_TRUE(runner.calls.empty());
  const auto read = readFolderRow(records[1]);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->cutFrom, "1:30") << "the row keeps its text for the tools";
  EXPECT_EQ(read->fromNanoseconds, 90'000'000'000);
}

// Row 1 stops at its first query and makes one call. Row 2 makes its usual three, which gives four
// calls, with row 2's encoder at index 3.
TEST_F(BatchFolderTest, AFailedProbeFailsOnlyItsRow) {
  const std::vector<CsvRecord> records{
      row(1, {"/v/gone.mp4", "0:0.000000", "0:2.000000", "1"}),
      row(2, {"/v/a.mp4", "0:0.000000", "0:2.000000", "1"}),
  };
  runner.then(Fake::fails("exec failed: no such file"));
  runner.then(Fake::ok("25/1")).then(Fake::ok(kTags)).then(Fake::ok("").leaving("clip"));
  ::testing::internal::CaptureStdout();
  const FolderBatchCounts counts = runBatchIntoFolder(tools, records, folder, config);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.made, 1u);
  ASSERT_EQ(runner.calls.size(), 4u);
  EXPECT_EQ(runner.calls[3].back(), clipPath("/v/a.mp4", 0, 2, 1));
}

TEST_F(BatchFolderTest, AnInterruptionStopsTheBatchAtItsRow) {
  const std::vector<CsvRecord> records{
      row(1, {"/v/a.mp4", "0:0.000000", "0:2.000000", "1"}),
      row(2, {"/v/b.mp4", "0:0.000000", "0:2.000000", "1"}),
  };
  const std::string line = "interrupted by SIGTERM (terminated): /opt/ff/ffmpeg was stopped";
  runner.then(Fake::ok("25/1")).then(Fake::ok(kTags)).then(Fake::interrupted(15, line));
  // Row 2 would take this reply if it started, so the count of three calls below shows that the
  // batch stopped.
  runner.then(Fake::ok("25/1"));
  ::testing::internal::CaptureStdout();
  const FolderBatchCounts counts = runBatchIntoFolder(tools, records, folder, config);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(counts.interruption.has_value());
  EXPECT_EQ(counts.interruption->message, line);
  EXPECT_EQ(counts.interruption->signal, 15);
  // The interrupted row is reported through interruption and isn't counted as failed.
  EXPECT_EQ(counts.failed, 0u);
  EXPECT_EQ(runner.calls.size(), 3u) << "row 2 never starts";
}

}  // namespace
}  // namespace virove
