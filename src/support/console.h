#pragma once

#include <string_view>

namespace virove {

// Writes the text to standard output at once (flushed), so that it stands
// ahead of anything a child process writes later.
void writeStdout(std::string_view text);

}  // namespace virove
