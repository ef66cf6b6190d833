#include "support/csv_reader.h"

#include <fmt/format.h>

namespace virove {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted field";
constexpr std::string_view kBadQuote = "extraneous or missing \" in quoted field";

class CsvScanner {
 public:
  explicit CsvScanner(std::string_view text) : text_(text) {}

  Expected<std::vector<CsvRecord>> readAll() {
    std::vector<CsvRecord> records;
    while (pos_ < text_.size()) {
      if (atLineEnd()) {
        skipLineEnd();
        continue;
      }
      CsvRecord record;
      record.line = line_;
      if (auto err = readRecord(record.fields)) {
        return std::move(*err);
      }
      records.push_back(std::move(record));
    }
    return records;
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

  MaybeError readRecord(std::vector<std::string>& fields) {
    while (true) {
      std::string field;
      if (auto err = text_[pos_] == '"' ? readQuoted(field) : readUnquoted(field)) {
        return err;
      }
      fields.push_back(std::move(field));
      if (pos_ >= text_.size()) {
        return std::nullopt;
      }
      if (text_[pos_] == ',') {
        ++pos_;
        if (pos_ >= text_.size()) {
          fields.emplace_back();
          return std::nullopt;
        }
        continue;
      }
      skipLineEnd();
      return std::nullopt;
    }
  }

  MaybeError readUnquoted(std::string& field) {
    while (pos_ < text_.size() && text_[pos_] != ',' && !atLineEnd()) {
      if (text_[pos_] == '"') {
        return errorHere(kBareQuote);
      }
      field += text_[pos_++];
    }
    return std::nullopt;
  }

  MaybeError readQuoted(std::string& field) {
    const std::size_t openLine = line_;
    const std::size_t openColumn = column();
    ++pos_;
    while (true) {
      if (pos_ >= text_.size()) {
        return Error{
            fmt::format("parse error on line {}, column {}: {} (the quote opened here is never closed)",
                        openLine, openColumn, kBadQuote)};
      }
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '"') {
          field += '"';
          ++pos_;
          continue;
        }
        if (pos_ >= text_.size() || text_[pos_] == ',' || atLineEnd()) {
          return std::nullopt;
        }
        return errorHere(kBadQuote);
      }
      if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
        ++pos_;
        continue;  // CR LF inside a field reads as LF
      }
      field += c;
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

Expected<std::vector<CsvRecord>> readCsv(std::string_view text) {
  // Spreadsheets save UTF-8 lists with a byte-order mark, which is no part of
  // the first field.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  return CsvScanner(text).readAll();
}

}  // namespace virove
