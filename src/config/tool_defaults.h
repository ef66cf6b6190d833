#pragma once

namespace virove::inline config {

// The defaults of -bin-ffprobe and -bin-ffmpeg. A packager sets them when the
// program is built (the CMake cache options VIROVE_DEFAULT_FFPROBE and
// VIROVE_DEFAULT_FFMPEG); unset, they are /usr/local/bin/ffprobe and
// /usr/local/bin/ffmpeg. Each executable compiles tool_defaults.cpp on its
// own, so the library stays neutral and the tests can link several choices.
extern const char* const kDefaultFfprobeBin;
extern const char* const kDefaultFfmpegBin;

}  // namespace virove::inline config
