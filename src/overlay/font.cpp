#include "overlay/font.h"

#include "support/files.h"

#include "support/text_format.h"

namespace virove::inline overlay {

// Anything there but a folder; nothing there or nothing to be seen is no file.
bool isFileExists(const std::string& filename) { return isNonFolder(filename) == true; }

Expected<std::string> getExistedFont(const std::vector<std::string>& fontPaths) {
  for (const std::string& path : fontPaths) {
    if (isFileExists(path)) {
      return path;
    }
  }
  return Error{"cannot find any font path in " + renderList(fontPaths)};
}

}  // namespace virove::inline overlay
