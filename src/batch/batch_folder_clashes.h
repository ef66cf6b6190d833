#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/csv_reader.h"

namespace virove::inline batch {

// The records of a batch list, read in order as often as needed, and each
// again from the position it starts at.
class ListRows {
 public:
  virtual ~ListRows() = default;
  virtual std::size_t size() const = 0;
  // Calls `each` with every record, in order, and the position it reads
  // again from; stops when `each` returns false.
  virtual void forEach(const std::function<bool(const CsvRecord&, const CsvPosition&)>& each) const = 0;
  virtual CsvRecord at(const CsvPosition& position) const = 0;
};

// The records of a checked CSV text, one at a time.
class CsvTextRows final : public ListRows {
 public:
  explicit CsvTextRows(const CsvText& text) : text_(text) {}
  std::size_t size() const override { return text_.recordCount(); }
  void forEach(const std::function<bool(const CsvRecord&, const CsvPosition&)>& each) const override;
  CsvRecord at(const CsvPosition& position) const override;

 private:
  const CsvText& text_;
};

// Records already read (a position's offset is the index).
class RecordRows final : public ListRows {
 public:
  explicit RecordRows(const std::vector<CsvRecord>& records) : records_(records) {}
  std::size_t size() const override { return records_.size(); }
  void forEach(const std::function<bool(const CsvRecord&, const CsvPosition&)>& each) const override;
  CsvRecord at(const CsvPosition& position) const override { return records_.at(position.offset); }

 private:
  const std::vector<CsvRecord>& records_;
};

// Everything that makes two rows the same clip.
std::string clipRequestKey(const std::string& inputFile, std::int64_t fromNanoseconds,
                           std::int64_t toNanoseconds, double size);

// The rows whose clip name (clipFileName) an earlier row asking for another
// clip has taken: a clash of the name's hash. Found once, before any row is
// made, holding 16 bytes a readable row (the hash of its name, its line and
// position) while it looks, and afterwards only the clashes: memory stays a
// small share of the list's own size, however many rows it has. Rows that
// clash are read again from the list to compare their names and requests.
// Lines and positions past 4 Gi (beyond any list that is read) are not
// looked at.
class ClipNameClashes {
 public:
  explicit ClipNameClashes(const ListRows& rows);

  // The line of the earlier row that took the clip name of the row on
  // `line`, when another request took it.
  std::optional<std::size_t> takenBy(std::size_t line) const;

 private:
  // (line, line of the row that took the name), by line.
  std::vector<std::pair<std::size_t, std::size_t>> clashes_;
};

}  // namespace virove::inline batch
