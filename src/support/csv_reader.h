#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.h"

namespace virove {

struct CsvRecord {
  std::size_t line = 0;  // line on which the record starts, from 1
  std::vector<std::string> fields;
};

// Strict RFC 4180 reading with "," as separator: quoted fields may hold
// commas, line breaks and doubled quotes; a quote inside an unquoted field or a
// badly closed quoted field fails the whole text, naming line and column.
// Empty lines are skipped; lines end in LF or CR LF; blanks are kept; records
// may have any number of fields. A UTF-8 byte-order mark at the very start is
// dropped.
Expected<std::vector<CsvRecord>> readCsv(std::string_view text);

}  // namespace virove
