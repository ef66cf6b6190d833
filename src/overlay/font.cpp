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

WithError<std::string> getExistedFont(const std::vector<std::string>& fontPaths) {
  WithError<std::string> result;
  for (const std::string& path : fontPaths) {
    if (isFileExists(path)) {
      result.value = path;
      return result;
    }
  }
  result.err = Error{"cannot find any font path in " + renderList(fontPaths)};
  return result;
}

}  // namespace virove
