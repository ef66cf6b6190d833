#include "overlay/font.h"

#include <sys/stat.h>

#include "support/text_format.h"

namespace virove {

bool isFileExists(const std::string& filename) {
  struct stat info {};
  if (::stat(filename.c_str(), &info) != 0) {
    return false;
  }
  return !S_ISDIR(info.st_mode);
}

Expected<std::string> getExistedFont(const std::vector<std::string>& fontPaths) {
  for (const std::string& path : fontPaths) {
    if (isFileExists(path)) {
      return path;
    }
  }
  return Error{"cannot find any font path in " + renderList(fontPaths)};
}

}  // namespace virove
