#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.h"

namespace virove::inline support {

struct CsvRecord {
  std::size_t line = 0;  // line on which the record starts, from 1
  std::vector<std::string> fields;
};

// Where a record starts in its text, so that it can be read again.
struct CsvPosition {
  std::size_t offset = 0;
  std::size_t line = 1;
};

// Strict RFC 4180 reading with "," as separator: quoted fields may hold
// commas, line breaks and doubled quotes; a quote inside an unquoted field or a
// badly closed quoted field fails the whole text, naming line and column.
// Empty lines are skipped; lines end in LF or CR LF; blanks are kept; records
// may have any number of fields. A UTF-8 byte-order mark at the very start is
// dropped.
//
// A CsvText is a text checked whole that hands out its records one at a time,
// so that a long list never has all its records in memory at once: reading
// costs the text itself and one record. The text must outlive it.
class CsvText {
 public:
  // The text checked whole: a fault anywhere fails it before any record is
  // read.
  static Expected<CsvText> check(std::string_view text);

  std::size_t recordCount() const { return recordCount_; }

  // Where the first record is looked for.
  CsvPosition start() const { return {}; }

  // Reads the record at or after `at` (empty lines are passed over) into
  // `record`, and moves `at` past it; false when no record is left. When
  // `startedAt` is given, it gets the record's own position, from which the
  // same record reads again.
  bool read(CsvPosition& at, CsvRecord& record, CsvPosition* startedAt = nullptr) const;

 private:
  explicit CsvText(std::string_view text) : text_(text) {}

  std::string_view text_;
  std::size_t recordCount_ = 0;
};

// Every record of the text at once (for short texts).
Expected<std::vector<CsvRecord>> readCsv(std::string_view text);

}  // namespace virove::inline support
