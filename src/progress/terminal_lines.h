#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace virove::inline progress {

// The texts of the lines shown on a terminal while and after a clip or still
// is made. Sizes use the units of -size: a megabyte is 1024 kilobytes of
// 1000 bytes, which is what 8192 kbit/s per megabyte-second works out to.

// A length of time: "5.5 s" under a minute, "1:05" under an hour, "1:02:03"
// from there on; `scale` picks the form (so that two spans shown together
// agree). "?" for a value that is not finite or not sensible.
std::string formatSpan(double seconds, double scale);

// "0.98 MB", "512.3 KB", "312 B".
std::string formatSize(std::uintmax_t bytes);

// Where a batch run is: row `number` of `count` rows in the list.
struct BatchRow {
  std::size_t number = 0;
  std::size_t count = 0;
};

// What is known of a running encode.
struct EncodeStatus {
  std::optional<BatchRow> row;
  std::string stage;                     // "pass 1/2", "attempt 2/3", or empty
  std::optional<double> encodedSeconds;  // from the encoder's latest report
  std::optional<double> speed;           // encoded seconds per second
  double clipSeconds = 0;                // the clip's requested duration
};

// "row 2/5  pass 1/2  42%  0:25 of 1:00  1.83x  0:19 left", shortened to fit
// in `columns` - 1 by leaving out the least telling parts first.
std::string progressLine(const EncodeStatus& status, std::size_t columns);

// The encode stage as shown: a pass or attempt number without the most the
// encoder may need ("pass 1/3" as "pass 1"), until the last one is reached
// ("pass 3/3"); most clips need fewer than the most.
std::string shownStage(std::string_view stage);

// What an encode made of the clip asked for: its length and where it starts
// in the input. `counted` when the length is the frames' own; otherwise it is
// where the encoder's last report reached, a few frames short of the end.
struct MadeLength {
  double madeSeconds = 0;
  double startSeconds = 0;
  bool counted = false;
};

// "done: out.mp4  0.98 MB of 1 MB (98%)  5.5 s clip  took 2.1 s", after
// "row 2/5  " in batch mode. The length is the clip's own when counted,
// otherwise the one asked. A clip the input ended early shows its own
// length: "5.0 s of the 30.0 s asked: the input ends at 1:40".
std::string clipResultLine(const std::optional<BatchRow>& row, const std::string& path,
                           std::optional<std::uintmax_t> bytes, double requestedMegabytes, double clipSeconds,
                           double tookSeconds, std::optional<MadeLength> made = std::nullopt);

// A line of another program's as shown beside the log: as it is, or quoted
// with escapes when it holds control characters that would act on the
// terminal.
std::string shownNotice(std::string_view text);

// "done: still.png  21.3 KB  took 0.4 s"
std::string stillResultLine(const std::string& path, std::optional<std::uintmax_t> bytes, double tookSeconds);

// The lines that follow a failure's short line on a terminal, for a tool
// that failed: the tool's lines before its last one, then its command
// (control characters shown escaped). Nothing for other errors.
std::vector<std::string> failureDetails(const Error& error);

}  // namespace virove::inline progress
