// The largest batch lists virove reads, measured: peak memory within four
// times the list's size.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "batch/clip_name.h"
#include "test_support/fake_tools.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::FakeTools;
using testing::logMessages;
using testing::TempDir;

// The largest batch lists read (16 MiB) in the shapes that cost the most a
// byte: the shortest rows there are, each one a record. A list costs its text
// and one record at a time; a batch into a folder adds 16 bytes a readable row
// while it looks for rows whose clip names clash. The peak stays within four
// times the list's size.
class LargestListTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kListBytes = std::size_t{16} << 20;
  static constexpr long kMostKiB = 4 * static_cast<long>(kListBytes >> 10);

  void SetUp() override {
    if (testing::kPlainViroveBin.empty()) {
      GTEST_SKIP() << "no virove built without the sanitizers (VIROVE_UNSANITIZED_PROGRAMS), whose shadow and "
                      "quarantine would say nothing about the program's memory";
    }
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  }

  // A list of `row` repeated to 16 MiB.
  std::string writeList(const std::string& row) const {
    EXPECT_EQ(kListBytes % row.size(), 0u);
    const std::string list = dir.file("list.csv");
    std::ofstream out(list, std::ios::binary);
    for (std::size_t i = 0; i < kListBytes / row.size(); ++i) {
      out << row;
    }
    return list;
  }

  // Runs the batch, keeping the end of its standard error only.
  testing::MeasuredRun runBatch(const std::string& list, const std::string& target) const {
    return testing::runProgramMeasured(
        {testing::kPlainViroveBin, "-bin-ffprobe", FakeTools::ffprobe(), "-bin-ffmpeg", FakeTools::ffmpeg(),
         "-batch", "-input", list, "-target", target},
        fakes.env, 4096);
  }

  void expectWithinFourTimes(const testing::MeasuredRun& measured) const {
    EXPECT_GT(measured.peakKiB, 0);
    EXPECT_LE(measured.peakKiB, kMostKiB)
        << "peak " << measured.peakKiB / 1024 << " MiB for a list of " << (kListBytes >> 20) << " MiB";
    EXPECT_TRUE(fakes.calls().empty()) << "a tool ran";
  }

  TempDir dir;
  FakeTools fakes;
  std::string folder = dir.file("clips");
};

TEST_F(LargestListTest, FourMillionEmptyRowsIntoAFolder) {
  // ",,,": four empty fields, a header first (nothing in it reads), then
  // rows whose size is no number.
  constexpr std::size_t kRows = std::size_t{4} << 20;
  const auto measured = runBatch(writeList(",,,\n"), folder);
  EXPECT_EQ(measured.run.exitStatus, 1);
  EXPECT_EQ(measured.errLines, kRows + 1) << "the header's line, one a row, the count";
  const auto messages = logMessages(measured.run.err);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            "batch into " + folder + ": 0 made, 0 skipped, " + std::to_string(kRows - 1) + " failed");
  expectWithinFourTimes(measured);
}

TEST_F(LargestListTest, EightMillionOneFieldRowsIntoOneFile) {
  constexpr std::size_t kRows = std::size_t{8} << 20;
  const auto measured = runBatch(writeList("a\n"), dir.file("out.mp4"));
  EXPECT_EQ(measured.run.exitStatus, 0);
  EXPECT_EQ(measured.errLines, kRows) << "one line a row";
  const auto messages = logMessages(measured.run.err);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "CSV record on line " + std::to_string(kRows) +
                                 " has 1 field(s), 4 needed (input, cut-from, cut-to, size), skip");
  expectWithinFourTimes(measured);
}

TEST_F(LargestListTest, TwoMillionCopiesOfAReadableRowIntoAFolderThatHasItsClip) {
  // Every row readable, so every one is looked at for clashing clip names.
  constexpr std::size_t kRows = std::size_t{2} << 20;
  std::ofstream(folder + "/" + clipFileName({"a", 0, 1'000'000'000, 1})) << "clip";
  const auto measured = runBatch(writeList("a,0,1,1\n"), folder);
  EXPECT_EQ(measured.run.exitStatus, 0);
  EXPECT_EQ(measured.errLines, kRows + 1) << "one line a row, the count";
  const auto messages = logMessages(measured.run.err);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            "batch into " + folder + ": 0 made, " + std::to_string(kRows) + " skipped, 0 failed");
  expectWithinFourTimes(measured);
}

}  // namespace
}  // namespace virove
