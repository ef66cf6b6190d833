#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag_set.h"

namespace virove {

// Short "hint: ..." lines shown on a terminal after the error line that ends
// a run, saying what to do about the likely cause.

// Where option parsing stopped before the last argument.
struct ParseStop {
  std::string word;          // the argument that ended the parsing
  std::size_t ignoredAfter;  // how many arguments followed it
  std::string switchBefore;  // the switch right before it, when there is one ("print-time")
};

// The stop of the parse that `flags` just made over `args`, when arguments
// were left unread after the word that stopped it.
std::optional<ParseStop> findParseStop(const std::vector<std::string>& args, const FlagSet& flags);

struct HintContext {
  std::string ffmpegBin;
  std::string ffprobeBin;
  std::optional<ParseStop> parseStop;
};

// The hints for a run that ends with `errorMessage`, in the order to show them.
std::vector<std::string> failureHints(std::string_view errorMessage, const HintContext& context);

// Has the logger show the hints after the error line that ends this run
// (only when standard error is a terminal).
void showFailureHints(std::optional<ParseStop> parseStop);

}  // namespace virove
