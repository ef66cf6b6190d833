#include "support/csv_reader.h"

#include <fmt/format.h>

namespace virove::inline support {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted field";
constexpr std::string_view kBadQuote = "extraneous or missing \" in quoted field";

// Reads records from a position of the text. With no place for the fields it
// only checks them: nothing is copied or allocated.
class CsvScanner {
 public:
  CsvScanner(std::string_view text, CsvPosition at) : text_(text), pos_(at.offset), line_(at.line) {
    lineStart_ = pos_;
  }

  CsvPosition position() const { return {pos_, line_}; }

  // Passes over empty lines; false at the end of the text.
  bool atRecord() {
    while (pos_ < text_.size()) {
      if (!atLineEnd()) {
        return true;
      }
      skipLineEnd();
    }
    return false;
  }

  // The record at the current position (see atRecord), its fields appended
  // to `fields` when given.
  MaybeError readRecord(std::vector<std::string>* fields) {
    while (true) {
      std::string* field = nullptr;
      if (fields != nullptr) {
        field = &fields->emplace_back();
      }
      if (auto err = text_[pos_] == '"' ? readQuoted(field) : readUnquoted(field)) {
        return err;
      }
      if (pos_ >= text_.size()) {
        return std::nullopt;
      }
      if (text_[pos_] == ',') {
        ++pos_;
        if (pos_ >= text_.size()) {
          if (fields != nullptr) {
            fields->emplace_back();
          }
          return std::nullopt;
        }
        continue;
      }
      skipLineEnd();
      return std::nullopt;
    }
  }

 private:
  // A line end is LF, CR LF, or a CR that ends the text.
  bool atLineEnd() const {
    if (text_[pos_] == '\n') {
      return true;
    }
    return text_[pos_] == '\r' && (pos_ + 1 == text_.size() || text_[pos_ + 1] == '\n');
  }

  void skipLineEnd() {
    if (text_[pos_] == '\r') {
      ++pos_;
    }
    if (pos_ < text_.size()) {
      ++pos_;  // the LF
    }
    ++line_;
    lineStart_ = pos_;
  }

  std::size_t column() const { return pos_ - lineStart_ + 1; }

  Error errorHere(std::string_view reason) const {
    return Error{fmt::format("parse error on line {}, column {}: {}", line_, column(), reason)};
  }

  // Up to the next comma or line end, taken whole.
  MaybeError readUnquoted(std::string* field) {
    const std::size_t from = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ',' || ((c == '\n' || c == '\r') && atLineEnd())) {
        break;
      }
      if (c == '"') {
        return errorHere(kBareQuote);
      }
      ++pos_;
    }
    if (field != nullptr) {
      field->assign(text_.substr(from, pos_ - from));
    }
    return std::nullopt;
  }

  MaybeError readQuoted(std::string* field) {
    const std::size_t openLine = line_;
    const std::size_t openColumn = column();
    ++pos_;
    // Runs of plain characters are appended whole.
    std::size_t runStart = pos_;
    const auto flushRun = [&](std::size_t end) {
      if (field != nullptr && end > runStart) {
        field->append(text_.substr(runStart, end - runStart));
      }
    };
    while (true) {
      if (pos_ >= text_.size()) {
        return Error{
            fmt::format("parse error on line {}, column {}: {} (the quote opened here is never closed)",
                        openLine, openColumn, kBadQuote)};
      }
      const char c = text_[pos_];
      if (c == '"') {
        flushRun(pos_);
        ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '"') {
          if (field != nullptr) {
            *field += '"';
          }
          ++pos_;
          runStart = pos_;
          continue;
        }
        if (pos_ >= text_.size() || text_[pos_] == ',' || atLineEnd()) {
          return std::nullopt;
        }
        return errorHere(kBadQuote);
      }
      if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
        // CR LF inside a field reads as LF: the CR is left out.
        flushRun(pos_);
        ++pos_;
        runStart = pos_;
        continue;
      }
      ++pos_;
      if (c == '\n') {
        ++line_;
        lineStart_ = pos_;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;
};

}  // namespace

Expected<CsvText> CsvText::check(std::string_view text) {
  // Spreadsheets save UTF-8 lists with a byte-order mark, which is no part of
  // the first field.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  CsvText checked(text);
  CsvScanner scanner(text, checked.start());
  while (scanner.atRecord()) {
    if (MaybeError err = scanner.readRecord(nullptr)) {
      return std::move(*err);
    }
    ++checked.recordCount_;
  }
  return checked;
}

bool CsvText::read(CsvPosition& at, CsvRecord& record, CsvPosition* startedAt) const {
  CsvScanner scanner(text_, at);
  if (!scanner.atRecord()) {
    at = scanner.position();
    return false;
  }
  const CsvPosition begins = scanner.position();
  if (startedAt != nullptr) {
    *startedAt = begins;
  }
  record.line = begins.line;
  record.fields.clear();
  // The whole text was checked: reading it again cannot fail.
  (void)scanner.readRecord(&record.fields);
  at = scanner.position();
  return true;
}

Expected<std::vector<CsvRecord>> readCsv(std::string_view text) {
  Expected<CsvText> checked = CsvText::check(text);
  if (!checked) {
    return std::move(checked).error();
  }
  std::vector<CsvRecord> records;
  records.reserve(checked->recordCount());
  CsvPosition at = checked->start();
  CsvRecord record;
  while (checked->read(at, record)) {
    records.push_back(std::move(record));
    record = CsvRecord{};
  }
  return records;
}

}  // namespace virove::inline support
