#pragma once

#include <string>
#include <vector>

namespace virove {

// The program: parses the options, builds the run configuration, runs one
// mode. Returns the exit status when the mode ran to its end; failures end the
// process where they happen.
int runEntry(const std::vector<std::string>& argv);

// The font-path test mode.
void runFontPathTestMode();

}  // namespace virove
