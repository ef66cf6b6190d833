#pragma once

#include <string>

#include "process/tool_path.h"
#include "support/expected.h"

namespace virove::inline encoder {

// kRealFfmpegVariable (process/tool_path.h) names the real ffmpeg; "ffmpeg"
// from PATH when it is unset or empty.

// Set by the driver in its own environment, so that every program it starts
// inherits it: a driver that finds it set was started, at whatever depth and
// through whatever wrapper, by another driver.
inline constexpr const char* kDriverMarkerVariable = "VIROVE_FFMPEG_DRIVER_PID";

// The path of the real ffmpeg, or a message naming what was looked for. A
// program that turns out to be this very driver is refused, so that a driver
// installed as "ffmpeg" does not start itself forever.
Expected<std::string> findRealFfmpeg();

// Refuses (the error) a driver started by a driver (the marker is set): the real ffmpeg
// the outer one found leads back to the driver, and going on would start
// drivers without end. Otherwise sets the marker for every child to come.
MaybeError markDriverRun();

}  // namespace virove::inline encoder
