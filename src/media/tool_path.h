#pragma once

#include <string>

namespace virove {

// A path handed to ffmpeg or ffprobe as an argument. A relative path starting
// with "-" would be read as an option, so it is given as "./" + path, which
// names the same file. Every other path is passed unchanged.
std::string toolPathArgument(const std::string& path);

}  // namespace virove
