#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace virove::inline process {

// A failed tool run in the parts a terminal shows apart (the error's message
// holds them all, in one line): the cause in one short line, the tool's
// last lines before it, the command.
//
// The cause is the last line the tool wrote on its standard error, with the
// program's name and how it ended ("... (virove-ffmpeg, exit status 1)"), or
// the program's name and how it ended alone ("ffprobe, exit status 1") when
// it wrote nothing. Progress reports ("frame=...", "size=..."),
// virove-ffmpeg's pass markers and the banner of ffmpeg and ffprobe (version,
// build, libraries) are no lines of a failure; a line longer than a terminal
// line or two is cut. `reason` is how the run ended, as the
// runner says it ("exit status 1", "signal: killed").
void describeToolFailure(Error& error, std::string_view program, std::string_view command,
                         std::string_view stderrText, std::string_view reason);

}  // namespace virove::inline process
