#pragma once

#include <string>
#include <vector>

#include "support/expected.h"

namespace virove::inline cli {

// The program: parses the options, builds the run configuration, runs one
// mode. Every failure comes back here as a value; this logs its line and
// returns the exit status.
int runEntry(const std::vector<std::string>& argv);

// The -size text as a number of megabytes; the error (kBadSize) when it is
// no number.
Expected<double> parseTargetSize(const std::string& text);

// The font-path test mode.
void runFontPathTestMode();

}  // namespace virove::inline cli
