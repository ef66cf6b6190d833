#pragma once

#include <string>
#include <vector>

namespace virove {

// The whole of virove-ffmpeg: `argv` as main received it. Returns the exit
// status; a list it does not recognise replaces this process with the real
// ffmpeg and returns only when that cannot be started.
int runFfmpegDriver(const std::vector<std::string>& argv);

}  // namespace virove
