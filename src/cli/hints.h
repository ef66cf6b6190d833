#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace virove {

// Short "hint: ..." lines shown on a terminal after the error line that ends
// a run, saying in the user's terms what went wrong and what to do.

// What a path on the command line names, as far as a hint needs to know.
enum class PathState { Unknown, Missing, Folder, File };

// A clip request as a batch list row gives it: its line in the list and its
// four columns as written.
struct ListRow {
  std::size_t line = 0;
  std::string input;
  std::string cutFrom;
  std::string cutTo;
  std::string size;
};

// What is wrong with a row's request before any tool runs, in the words of a
// single clip's hints: an input that does not exist or is a folder (with
// `lookAtInput`, looked at now), an offset in no known form, a cut-to before
// or at the cut-from, a size that is a number but none of megabytes above 0.
std::vector<std::string> rowFaults(const ListRow& row, bool lookAtInput);

// The short cause of a row whose clip failed: an input that ffprobe, run
// quietly, failed on (one that does not exist, is a folder, or holds no
// video), in the words of a single clip's hint; else the error's short line
// (or its message when it has none).
std::string rowFailureCause(const Error& error, const ListRow& row, const std::string& ffprobeBin);

// What the hints know of the run beside the error: the options as given and
// what their paths name (see notePathFacts).
struct HintContext {
  std::string ffmpegBin;
  std::string ffprobeBin;
  bool noArguments = false;  // the program was started without any
  bool batch = false;        // a mode that reads its inputs from a list
  bool screenshot = false;
  std::string inputPath;
  std::string targetPath;
  std::string cutFrom;
  std::string cutTo;
  std::string size;
  PathState input = PathState::Unknown;
  PathState target = PathState::Unknown;
  bool encoderIsOurs = false;  // -bin-ffmpeg is virove-ffmpeg
  // The row a batch to a file stopped at, when a row's clip failed.
  std::optional<ListRow> failedRow;
};

// The lines that follow a failure's short line on a terminal, for a tool
// that failed: the tool's lines before its last one, then its command
// (control characters shown escaped). Nothing for other errors.
std::vector<std::string> failureDetails(const Error& error);

// Fills in what the context's paths name now (input, target) and whether
// its encoder program is virove-ffmpeg; done once, when a run has failed.
void notePathFacts(HintContext& context);

// The hints for a run that ends with `error`, in the order to show them,
// chosen by its kind.
std::vector<std::string> failureHints(const Error& error, const HintContext& context);

// The hints after the line of a run that a signal stopped: a batch into a
// folder picks up where it stopped when run again.
std::vector<std::string> interruptionHints(bool batchIntoFolder);

// A short summary of the commands a new user needs, for a bare `virove` on a
// terminal.
std::vector<std::string> usageSummary(std::string_view programName);

// "did you mean -cut-from?" for an option name that is not one, when a
// registered name is close to it (a typo: a letter added, dropped, changed or
// two swapped); nothing otherwise.
std::optional<std::string> closestOptionHint(std::string_view parseFailure, const std::vector<std::string>& names);

// Edit distance counting a swap of two neighbouring characters as one edit.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace virove
