#include "support/csv_reader.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows fieldsOf(const std::vector<CsvRecord>& records) {
  Rows rows;
  for (const CsvRecord& record : records) {
    rows.push_back(record.fields);
  }
  return rows;
}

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
  }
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
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().message, c.message);
  }
}

}  // namespace
}  // namespace virove
