// The folder batch's row records: written and read back the same, in the
// layout virove-batch reads, and sent only where the caller asked.
#include "contract/row_outcome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "test_support/temp_dir.h"

namespace virove {
namespace {

TEST(RowOutcomeRecordTest, EveryRecordReadsBackAsWritten) {
  const RowOutcomeRecord records[] = {
      {2, RowOutcomeKind::Made, "/clips/a_0-1_1MB.mp4", 1048576, 1'000'000, ""},
      {3, RowOutcomeKind::Skipped, "/clips/b.mp4", 0, 2'500'000, ""},
      {4, RowOutcomeKind::Claimed, "/clips/c.mp4", std::nullopt, 500'000, "alpha 4242 holds it"},
      {5, RowOutcomeKind::Failed, "", std::nullopt, std::nullopt, "Parse time error: bad"},
      {1, RowOutcomeKind::Header, "", std::nullopt, std::nullopt, ""},
      // Texts that hold the record's own separators and escapes.
      {7, RowOutcomeKind::Failed, "/c/tab\there\nline\r\\.mp4", std::nullopt, -3'000'001,
       "two\nlines\tand \\t as written"},
      {std::numeric_limits<std::size_t>::max(), RowOutcomeKind::Made, "x", std::numeric_limits<std::uint64_t>::max(),
       std::numeric_limits<std::int64_t>::max(), ""},
      {0, RowOutcomeKind::Failed, "", 0, std::numeric_limits<std::int64_t>::min(), ""},
      {9, RowOutcomeKind::Skipped, "é/ü", std::nullopt, 0, ""},
  };
  for (const RowOutcomeRecord& record : records) {
    const std::string line = formatRowOutcome(record);
    SCOPED_TRACE(line);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    EXPECT_EQ(parseRowOutcome(std::string_view(line).substr(0, line.size() - 1)), record);
  }
}

TEST(RowOutcomeRecordTest, TheLayoutIsTheOneVirovebatchReads) {
  EXPECT_EQ(formatRowOutcome({12, RowOutcomeKind::Made, "/clips/a b.mp4", 2048, 1'500'000, ""}),
            "virove-row\t12\tmade\t/clips/a b.mp4\t2048\t1.500000\t\n");
  EXPECT_EQ(formatRowOutcome({3, RowOutcomeKind::Failed, "/c/x.mp4", std::nullopt, 250, "a\tb\\c\nd"}),
            "virove-row\t3\tfailed\t/c/x.mp4\t\t0.000250\ta\\tb\\\\c\\nd\n");
  EXPECT_EQ(formatRowOutcome({1, RowOutcomeKind::Header, "", std::nullopt, std::nullopt, ""}),
            "virove-row\t1\theader\t\t\t\t\n");
  EXPECT_EQ(formatRowOutcome({4, RowOutcomeKind::Claimed, "c", std::nullopt, -1'000'000, "h 1 holds it"}),
            "virove-row\t4\tclaimed\tc\t\t-1.000000\th 1 holds it\n");
}

TEST(RowOutcomeRecordTest, LinesInAnyOtherFormAreNoRecords) {
  const char* lines[] = {
      "",
      "Dump frameRate result: 30/1",
      "virove-row\t1\tmade\t/c\t1\t1.000000",              // a field short
      "virove-row\t1\tmade\t/c\t1\t1.000000\t\tmore",      // a field over
      "virove-rows\t1\tmade\t/c\t1\t1.000000\t",           // another tag
      "virove-row\t\tmade\t/c\t1\t1.000000\t",             // no line
      "virove-row\t01\tmade\t/c\t1\t1.000000\t",           // a leading zero
      "virove-row\t-1\tmade\t/c\t1\t1.000000\t",           // a sign
      "virove-row\t99999999999999999999\tmade\t/c\t\t\t",  // past the largest line
      "virove-row\t1\tdone\t/c\t1\t1.000000\t",            // an unknown outcome
      "virove-row\t1\tmade\t/c\t1.5\t1.000000\t",          // a size in parts
      "virove-row\t1\tmade\t/c\t1\t1.5\t",                 // a length without six decimals
      "virove-row\t1\tmade\t/c\t1\t1\t",
      "virove-row\t1\tmade\t/c\t1\t-0.000000\t",           // minus nothing
      "virove-row\t1\tmade\t/c\t1\t9223372036854.775808\t",  // past the largest length
      "virove-row\t1\tmade\t/c\t1\t+1.000000\t",
      "virove-row\t1\tmade\t/c\\\t1\t1.000000\t",          // a lone backslash
      "virove-row\t1\tmade\t/c\\x\t1\t1.000000\t",         // an unknown escape
      "virove-row\t1\tfailed\t/c\t\t\tcause\r",            // a raw line end
  };
  for (const char* line : lines) {
    EXPECT_FALSE(parseRowOutcome(line)) << line;
  }
}

class RowOutcomeChannelTest : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv(kRowOutcomesVariable); }
  testing::TempDir dir;
};

TEST_F(RowOutcomeChannelTest, RecordsGoOnlyToAnOpenDescriptorTheVariableNames) {
  const RowOutcomeRecord record{2, RowOutcomeKind::Made, "/c/a.mp4", 10, 1'000'000, ""};
  const std::string path = dir.file("records");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 3);
  const int closed = ::dup(fd);
  ASSERT_EQ(::close(closed), 0);

  ::unsetenv(kRowOutcomesVariable);
  EXPECT_FALSE(RowOutcomeChannel::fromEnvironment().open());
  // Standard input, output and error carry virove's own lines; anything
  // but a descriptor number, or a closed descriptor, is no channel either.
  for (const std::string& value : std::vector<std::string>{"0", "1", "2", "", "x", "3x", " 3", "-4", "99999999999",
                                                          std::to_string(closed)}) {
    ::setenv(kRowOutcomesVariable, value.c_str(), 1);
    EXPECT_FALSE(RowOutcomeChannel::fromEnvironment().open()) << value;
  }
  ::setenv(kRowOutcomesVariable, std::to_string(fd).c_str(), 1);
  const RowOutcomeChannel channel = RowOutcomeChannel::fromEnvironment();
  ASSERT_TRUE(channel.open());
  channel.send(record);
  channel.send(record);
  RowOutcomeChannel(-1).send(record);
  ASSERT_EQ(::close(fd), 0);
  EXPECT_EQ(testing::readFile(path), formatRowOutcome(record) + formatRowOutcome(record));
}

}  // namespace
}  // namespace virove
