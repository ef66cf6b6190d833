#pragma once

#include <string>
#include <vector>

namespace virove::inline cli {

// The program: parses the options, builds the run configuration, runs one
// mode. Every failure comes back here as a value; this logs its line and
// returns the exit status.
int runEntry(const std::vector<std::string>& argv);

// The font-path test mode.
void runFontPathTestMode();

}  // namespace virove::inline cli
