#pragma once

// What a folder batch tells virove-batch about each row: one record a line,
// written to the descriptor the caller names in VIROVE_BATCH_OUTCOMES and
// nowhere else, so a run nobody asks for records writes exactly what it
// always wrote.
//
// A record is one line of tab-separated fields:
//
//   virove-row <line> <outcome> <clip> <size> <length> <cause>
//
// line: the row's line in the list; outcome: made, skipped, claimed (another
// run holds the row), failed, or header (the row was read as the list's
// header); clip: the clip's path (empty when the row named none); size: the
// clip's bytes, made or found (empty otherwise); length: the range the clip
// was asked for, in seconds with six decimals (empty when the row's offsets
// were not read); cause: why the row failed or who holds it (empty
// otherwise). In clip and cause a backslash, tab, line feed and carriage
// return are written \\, \t, \n and \r.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace virove::inline contract {

// The variable that names the descriptor (a decimal number) the records go to.
inline constexpr const char* kRowOutcomesVariable = "VIROVE_BATCH_OUTCOMES";

// The first field of every record.
inline constexpr std::string_view kRowOutcomeTag = "virove-row";

enum class RowOutcomeKind { Made, Skipped, Claimed, Failed, Header };

struct RowOutcomeRecord {
  std::size_t line = 0;
  RowOutcomeKind outcome = RowOutcomeKind::Failed;
  std::string clip;
  std::optional<std::uint64_t> size;
  std::optional<std::int64_t> lengthMicroseconds;
  std::string cause;

  friend bool operator==(const RowOutcomeRecord&, const RowOutcomeRecord&) = default;
};

// The record's line, line feed included.
std::string formatRowOutcome(const RowOutcomeRecord& record);

// The record of one line (without its line feed); nothing for a line that is
// no record in the form above.
std::optional<RowOutcomeRecord> parseRowOutcome(std::string_view line);

// The outcome's word in a record.
std::string_view rowOutcomeWord(RowOutcomeKind outcome);

// Where the records go: the descriptor VIROVE_BATCH_OUTCOMES names, when it
// names an open one; otherwise records go nowhere. A record that cannot be
// written is dropped (the reader then knows the row only from the run's exit
// status), never a reason to fail the row.
class RowOutcomeChannel {
 public:
  // The channel the environment names.
  static RowOutcomeChannel fromEnvironment();
  // A channel to `fd` (negative: none).
  explicit RowOutcomeChannel(int fd) : fd_(fd) {}

  void send(const RowOutcomeRecord& record) const;
  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace virove::inline contract
