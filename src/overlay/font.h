#pragma once

#include <string>
#include <vector>

#include "support/expected.h"

namespace virove::inline overlay {

// Whether the path (symbolic links followed) names something that exists and
// is not a directory. Any failure to query it counts as "no".
bool isFileExists(const std::string& filename);

// The first candidate that passes isFileExists, or an error
// "cannot find any font path in [a b]".
Expected<std::string> getExistedFont(const std::vector<std::string>& fontPaths);

}  // namespace virove::inline overlay
