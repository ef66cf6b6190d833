#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/row_faults.h"
#include "cli/flag_set.h"
#include "clip/request_faults.h"
#include "support/error.h"

namespace virove::inline cli {

// Short "hint: ..." lines shown on a terminal after the error line that ends
// a run, saying in the user's terms what went wrong and what to do.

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
std::optional<std::string> closestOptionHint(const FlagSet::Failure& parseFailure,
                                             const std::vector<std::string>& names);

// Edit distance counting a swap of two neighbouring characters as one edit.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace virove::inline cli
