// The folder batch's row records: any line read as a record is written back
// as exactly that line (one text per record), and any record built from the
// input's bytes reads back as itself from a single line.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "contract/row_outcome.h"
#include "fuzz_check.h"

using namespace virove;

namespace {

// Takes `n` bytes from the front of the input, as far as it goes.
std::string take(const std::uint8_t*& data, std::size_t& size, std::size_t n) {
  n = std::min(n, size);
  std::string out(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  return out;
}

template <typename T>
T number(const std::uint8_t*& data, std::size_t& size) {
  T value{};
  const std::string bytes = take(data, size, sizeof(T));
  std::memcpy(&value, bytes.data(), bytes.size());
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Read as a line: a record is the one text that writes it.
  if (const std::optional<RowOutcomeRecord> record = parseRowOutcome(text)) {
    FUZZ_CHECK(formatRowOutcome(*record) == text + "\n", fuzz::shown(text));
  }

  // Read as the parts of a record: written, then read back the same.
  if (size >= 4) {
    const std::uint8_t flags = number<std::uint8_t>(data, size);
    RowOutcomeRecord record;
    record.line = number<std::size_t>(data, size);
    record.outcome = static_cast<RowOutcomeKind>(flags % 5);
    if ((flags & 0x08) != 0) {
      record.size = number<std::uint64_t>(data, size);
    }
    if ((flags & 0x10) != 0) {
      record.lengthMicroseconds = number<std::int64_t>(data, size);
    }
    const std::size_t clipBytes = number<std::uint8_t>(data, size);
    record.clip = take(data, size, clipBytes);
    record.cause = take(data, size, size);
    const std::string line = formatRowOutcome(record);
    FUZZ_CHECK(line.find('\n') == line.size() - 1, fuzz::shown(line));
    const std::optional<RowOutcomeRecord> back = parseRowOutcome(std::string_view(line).substr(0, line.size() - 1));
    FUZZ_CHECK(back && *back == record, fuzz::shown(line));
  }
  return 0;
}
