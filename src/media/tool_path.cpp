/*
 * Prefixes "./" to a path starting with "-", so that "-a.mp4" becomes "./-a.mp4".
 */
#include "media/tool_path.h"

namespace virove {

std::string toolPathArgument(const std::string& path) {
  if (!path.empty() && path[0] == '-') {
    return "./" + path;
  }
  return path;
}

}  // namespace virove
