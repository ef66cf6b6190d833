#include "batch/batch_folder_clashes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "batch/batch_folder.h"
#include "batch/clip_name.h"
#include "support/text_format.h"

namespace virove::inline batch {
namespace {

// One readable row while clashes are looked for.
struct NamedRow {
  std::uint64_t nameHash = 0;
  std::uint32_t line = 0;
  std::uint32_t offset = 0;
};
static_assert(sizeof(NamedRow) == 16);

// The clip name and request of a readable row, and the fields it was read
// from.
struct RowRequest {
  std::string name;
  std::string key;
  std::size_t line = 0;
  std::vector<std::string> fields;
};

std::optional<std::string> nameOf(const CsvRecord& record) {
  const Expected<FolderRow> row = readFolderRow(record);
  if (!row) {
    return std::nullopt;
  }
  return clipFileName({row->inputFile, row->fromNanoseconds, row->toNanoseconds, row->size});
}

std::optional<RowRequest> requestOf(const CsvRecord& record) {
  const Expected<FolderRow> row = readFolderRow(record);
  if (!row) {
    return std::nullopt;
  }
  return RowRequest{clipFileName({row->inputFile, row->fromNanoseconds, row->toNanoseconds, row->size}),
                    clipRequestKey(row->inputFile, row->fromNanoseconds, row->toNanoseconds, row->size),
                    record.line,
                    {record.fields.begin(), record.fields.begin() + 4}};
}

// Whether the record asks in the same words as the request was read from
// (a repeated row), which needs no further look.
bool sameWords(const CsvRecord& record, const RowRequest& request) {
  return record.fields.size() >= 4 &&
         std::equal(request.fields.begin(), request.fields.end(), record.fields.begin());
}

bool fitsIn32Bits(std::size_t value) { return value <= std::numeric_limits<std::uint32_t>::max(); }

}  // namespace

void CsvTextRows::forEach(const std::function<bool(const CsvRecord&, const CsvPosition&)>& each) const {
  CsvPosition at = text_.start();
  CsvPosition startedAt;
  CsvRecord record;
  while (text_.read(at, record, &startedAt)) {
    if (!each(record, startedAt)) {
      return;
    }
  }
}

CsvRecord CsvTextRows::at(const CsvPosition& position) const {
  CsvPosition from = position;
  CsvRecord record;
  text_.read(from, record);
  return record;
}

void RecordRows::forEach(const std::function<bool(const CsvRecord&, const CsvPosition&)>& each) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (!each(records_[i], CsvPosition{i, records_[i].line})) {
      return;
    }
  }
}

std::string clipRequestKey(const std::string& inputFile, std::int64_t fromNanoseconds,
                           std::int64_t toNanoseconds, double size) {
  return inputFile + '\0' + std::to_string(fromNanoseconds) + '\0' + std::to_string(toNanoseconds) + '\0' +
         formatG(size);
}

ClipNameClashes::ClipNameClashes(const ListRows& rows) {
  std::vector<NamedRow> named;
  // Room for every record at once: pages that no readable row fills are
  // never touched.
  named.reserve(rows.size());
  rows.forEach([&named](const CsvRecord& record, const CsvPosition& position) {
    if (!fitsIn32Bits(position.offset) || !fitsIn32Bits(record.line)) {
      return true;
    }
    if (const std::optional<std::string> name = nameOf(record)) {
      named.push_back({std::hash<std::string_view>{}(*name), static_cast<std::uint32_t>(record.line),
                       static_cast<std::uint32_t>(position.offset)});
    }
    return true;
  });
  std::sort(named.begin(), named.end(), [](const NamedRow& a, const NamedRow& b) {
    return a.nameHash != b.nameHash ? a.nameHash < b.nameHash : a.line < b.line;
  });
  // Within a run of one hash, in the order of the list: the first row of each
  // name takes it; a later row of that name asking for another clip clashes.
  std::vector<RowRequest> takers;
  for (std::size_t first = 0; first < named.size();) {
    std::size_t end = first + 1;
    while (end < named.size() && named[end].nameHash == named[first].nameHash) {
      ++end;
    }
    if (end - first > 1) {
      takers.clear();
      for (std::size_t i = first; i < end; ++i) {
        const CsvRecord record = rows.at({named[i].offset, named[i].line});
        if (std::any_of(takers.begin(), takers.end(),
                        [&](const RowRequest& earlier) { return sameWords(record, earlier); })) {
          continue;
        }
        const std::optional<RowRequest> request = requestOf(record);
        if (!request) {
          continue;
        }
        const auto taker = std::find_if(takers.begin(), takers.end(), [&](const RowRequest& earlier) {
          return earlier.name == request->name;
        });
        if (taker == takers.end()) {
          takers.push_back(*request);
        } else if (taker->key != request->key) {
          clashes_.emplace_back(request->line, taker->line);
        }
      }
    }
    first = end;
  }
  std::sort(clashes_.begin(), clashes_.end());
}

std::optional<std::size_t> ClipNameClashes::takenBy(std::size_t line) const {
  const auto found = std::lower_bound(clashes_.begin(), clashes_.end(), std::make_pair(line, std::size_t{0}));
  if (found == clashes_.end() || found->first != line) {
    return std::nullopt;
  }
  return found->second;
}

}  // namespace virove::inline batch
