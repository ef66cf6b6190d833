#pragma once

#include <expected>
#include <string>

namespace virove {

// The environment variable naming the real ffmpeg (a path, or a name looked
// up in PATH); "ffmpeg" from PATH when it is unset or empty.
inline constexpr const char* kRealFfmpegVariable = "VIROVE_REAL_FFMPEG";

// The path of the real ffmpeg, or a message naming what was looked for. A
// program that turns out to be this very driver is refused, so that a driver
// installed as "ffmpeg" does not start itself forever.
std::expected<std::string, std::string> findRealFfmpeg();

}  // namespace virove
