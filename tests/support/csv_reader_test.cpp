/*
 * These tests run CSV texts through two routes and hold them to the same outcome. One is readCsv,
 * which gives all records at once; the other is CsvText::check, which accepts or refuses the whole
 * text, followed by reads of one record at a time. The caller owns the reading position: read
 * takes it, moves it past a record and returns false when none is left. A text must pass check
 * before there is anything to read from.
 */
#include "support/csv_reader.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Drops the line numbers, so that expected results can be written as plain nested lists; the tests
// further down check the lines separately.
Rows fieldsOf(const std::vector<CsvRecord>& records) {
  Rows rows;
  for (const CsvRecord& record : records) {
    rows.push_back(record.fields);
  }
  return rows;
}

// An empty line gives no record, while a quoted empty field gives a record with one empty field. A
// trailing comma adds a field as well: "a,," has three.
TEST(CsvReader, ReadsRfc4180Records) {
  const struct {
    std::string text;
    Rows expected;
  } cases[] = {
      {"", {}},
      {"\n\r\n\n", {}},
      {"a,b,c,d\n", {{"a", "b", "c", "d"}}},
      {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a,b,c,d", {{"a", "b", "c", "d"}}},
      {"\"x, y.mp4\",0:1.000000,0:2.000000,5", {{"x, y.mp4", "0:1.000000", "0:2.000000", "5"}}},
      {"\"say \"\"hi\"\"\",b", {{"say \"hi\"", "b"}}},
      {"\"multi\nline\r\nfield\",b\n", {{"multi\nline\nfield", "b"}}},
      {" a , b ,c", {{" a ", " b ", "c"}}},
      {"a,,\n", {{"a", "", ""}}},
      {"a,", {{"a", ""}}},
      {"\"\"", {{""}}},
      {"one\n\ntwo,three\n", {{"one"}, {"two", "three"}}},
      {"a\rb,c", {{"a\rb", "c"}}},
      // Only the CR LF pair inside quotes becomes LF: CR CR LF keeps one CR.
      {"\"a\r\r\nb\",c", {{"a\r\nb", "c"}}},
      {"a,b\r", {{"a", "b"}}},
      // A byte-order mark is dropped at the very start only.
      {"\xEF\xBB\xBF" "a.mp4,b", {{"a.mp4", "b"}}},
      {"\xEF\xBB\xBF\"a, b.mp4\",c", {{"a, b.mp4", "c"}}},
      {"\xEF\xBB\xBF", {}},
      {"a\n\xEF\xBB\xBF" "b", {{"a"}, {"\xEF\xBB\xBF" "b"}}},
  };
  for (const auto& c : cases) {
    const auto result = readCsv(c.text);
    ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error().message;
    EXPECT_EQ(fieldsOf(result.value()), c.expected) << c.text;
    // Checked whole, then read one record at a time: the same records.
    const auto checked = CsvText::check(c.text);
    ASSERT_TRUE(checked.has_value()) << c.text;
    // The count is known from the check alone, before any record is read.
    EXPECT_EQ(checked->recordCount(), c.expected.size()) << c.text;
    Rows oneByOne;
    CsvPosition at = checked->start();
    CsvRecord record;
    // One record object is reused for each read, so a read must replace its fields; anything left
    // from the record before would show in oneByOne.
    while (checked->read(at, record)) {
      oneByOne.push_back(record.fields);
    }
    EXPECT_EQ(oneByOne, c.expected) << c.text;
  }
}

TEST(CsvReader, ARecordReadsAgainFromWhereItStarts) {
  const std::string text = "\n\"x\r\ny\",z\n\n\na,\"b\"\"\"\r\nlast";
  const auto checked = CsvText::check(text);
  ASSERT_TRUE(checked.has_value());
  std::vector<CsvPosition> starts;
  std::vector<CsvRecord> records;
  CsvPosition at = checked->start();
  CsvRecord record;
  CsvPosition startedAt;
  // The third argument receives the position from which this same record can be read again, while
  // at moves on to what follows.
  while (checked->read(at, record, &startedAt)) {
    starts.push_back(startedAt);
    records.push_back(record);
  }
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].line, 2u);
  EXPECT_EQ(records[1].line, 6u);
  EXPECT_EQ(records[2].line, 7u);
  EXPECT_EQ(fieldsOf(records), (Rows{{"x\ny", "z"}, {"a", "b\""}, {"last"}}));
  // Backwards, from each record's own position.
  for (std::size_t i = records.size(); i-- > 0;) {
    // A copy, because read moves the position it is given.
    CsvPosition from = starts[i];
    CsvRecord again;
    ASSERT_TRUE(checked->read(from, again));
    EXPECT_EQ(again.line, records[i].line);
    EXPECT_EQ(again.fields, records[i].fields);
  }
  CsvPosition end = at;
  EXPECT_FALSE(checked->read(end, record)) << "nothing after the last record";
}

TEST(CsvReader, RecordsKnowTheirStartingLine) {
  const auto result = readCsv("\na,b\n\"x\ny\",z\nlast\n");
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), 3u);
  EXPECT_EQ(result.value()[0].line, 2u);
  EXPECT_EQ(result.value()[1].line, 3u);
  EXPECT_EQ(result.value()[2].line, 5u);
}

TEST(CsvReader, QuotingFaultsFailTheWholeTextWithLineAndColumn) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"a,b\nc,d\"e\n", "parse error on line 2, column 4: bare \" in non-quoted field"},
      {"ok,row\nlast,bad\"", "parse error on line 2, column 9: bare \" in non-quoted field"},
      {"\"abc\"x,d", "parse error on line 1, column 6: extraneous or missing \" in quoted field"},
      {"a,\"open\nstill open",
       "parse error on line 1, column 3: extraneous or missing \" in quoted field (the quote "
       "opened here is never closed)"},
  };
  for (const auto& c : cases) {
    const auto result = readCsv(c.text);
    // Good rows ahead of the fault are not handed out: the first row "a,b" is lost with the rest.
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().message, c.message);
    const auto checked = CsvText::check(c.text);
    ASSERT_FALSE(checked.has_value()) << c.text;
    EXPECT_EQ(checked.error().message, c.message);
  }
}

}  // namespace
}  // namespace virove
