#pragma once

// A list row's request checked before its clip is made, and the cause of a
// row whose clip failed, in the words of a single clip's hints.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace virove::inline batch {

// A clip request as a batch list row gives it: its line in the list and its
// four columns as written.
struct ListRow {
  std::size_t line = 0;
  std::string input;
  std::string cutFrom;
  std::string cutTo;
  std::string size;
};

// What is wrong with a row's request before any tool runs: an input that
// does not exist or is a folder (with `lookAtInput`, looked at now), an
// offset in no known form, a cut-to before or at the cut-from, a size that is
// a number but none of megabytes above 0.
std::vector<std::string> rowFaults(const ListRow& row, bool lookAtInput);

// The short cause of a row whose clip failed: an input that ffprobe, run
// quietly, failed on (one that does not exist, is a folder, or holds no
// video), in the words of a single clip's hint; else the error's short line;
// nothing when it has none.
std::optional<std::string> rowShortCause(const Error& error, const ListRow& row);

// The cause a failed row's line gives: its short cause, or else the error's
// whole message.
std::string rowFailureCause(const Error& error, const ListRow& row);

}  // namespace virove::inline batch
