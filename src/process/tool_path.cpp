#include "process/tool_path.h"

namespace virove::inline process {
namespace {

bool looksLikeProtocol(const std::string& path) {
  const std::size_t colon = path.find(':');
  return colon != std::string::npos && path.find('/') > colon;
}

}  // namespace

std::string toolPathArgument(const std::string& path) {
  if (path.empty() || path[0] == '/') {
    return path;
  }
  if (path[0] == '-' || looksLikeProtocol(path)) {
    return "./" + path;
  }
  return path;
}

}  // namespace virove::inline process
