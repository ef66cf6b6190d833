// The CSV reader: whatever it accepts, written back out with every field
// quoted, reads again as the same records (unless a field holds CR LF); a leading byte-order mark changes
// nothing; line numbers only grow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "support/csv_reader.h"

using namespace virove;

namespace {

std::string quotedCsv(const std::vector<CsvRecord>& records) {
  std::string out;
  for (const CsvRecord& record : records) {
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      if (i > 0) {
        out += ',';
      }
      out += '"';
      for (const char c : record.fields[i]) {
        out += c;
        if (c == '"') {
          out += '"';
        }
      }
      out += '"';
    }
    out += "\r\n";
  }
  return out;
}

bool sameRecords(const std::vector<CsvRecord>& a, const std::vector<CsvRecord>& b, bool sameLines) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].fields != b[i].fields || (sameLines && a[i].line != b[i].line)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto result = readCsv(text);
  if (!text.starts_with("\xEF\xBB\xBF")) {
    const auto marked = readCsv("\xEF\xBB\xBF" + text);
    FUZZ_CHECK(marked.has_value() == result.has_value(), fuzz::shown(text));
    FUZZ_CHECK(result.has_value() || marked.error().message == result.error().message, fuzz::shown(text));
    FUZZ_CHECK(!result || sameRecords(*marked, *result, true), fuzz::shown(text));
  }
  if (!result) {
    FUZZ_CHECK(result.error().message.starts_with("parse error on line "), result.error().message);
    return 0;
  }
  std::size_t lastLine = 0;
  for (const CsvRecord& record : result.value()) {
    FUZZ_CHECK(record.line > lastLine, fuzz::shown(text));
    FUZZ_CHECK(!record.fields.empty(), fuzz::shown(text));
    lastLine = record.line;
  }
  // CR LF inside quotes reads as LF, so a field holding CR LF (read from
  // CR CR LF) cannot be written back; every other field can.
  for (const CsvRecord& record : result.value()) {
    for (const std::string& field : record.fields) {
      if (field.find("\r\n") != std::string::npos) {
        return 0;
      }
    }
  }
  const std::string written = quotedCsv(result.value());
  const auto reread = readCsv(written);
  FUZZ_CHECK(reread.has_value(), fuzz::shown(text) + " -> " + fuzz::shown(written));
  FUZZ_CHECK(sameRecords(reread.value(), result.value(), false), fuzz::shown(text) + " -> " + fuzz::shown(written));
  return 0;
}
