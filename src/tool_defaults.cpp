// The one place where the default tool paths are chosen, per executable (see
// config/tool_defaults.h). The build passes VIROVE_DEFAULT_FFPROBE and
// VIROVE_DEFAULT_FFMPEG as string literals when a packager set them.
#include "config/tool_defaults.h"

#ifndef VIROVE_DEFAULT_FFPROBE
#define VIROVE_DEFAULT_FFPROBE "/usr/local/bin/ffprobe"
#endif
#ifndef VIROVE_DEFAULT_FFMPEG
#define VIROVE_DEFAULT_FFMPEG "/usr/local/bin/ffmpeg"
#endif

namespace virove::inline config {

const char* const kDefaultFfprobeBin = VIROVE_DEFAULT_FFPROBE;
const char* const kDefaultFfmpegBin = VIROVE_DEFAULT_FFMPEG;

}  // namespace virove::inline config
