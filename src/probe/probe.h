#pragma once

#include <optional>
#include <string>

#include "probe/probe_metadata.h"
#include "process/command_runner.h"
#include "support/error.h"

namespace virove::inline probe {

// Why a query failed: ffprobe, told to be quiet, exited with status 1 without
// a word, as it does when the input is not there or holds nothing it reads.
inline constexpr ErrorCause kQuietProbeFailure{"ffprobe failed quietly on the input"};

// The container and stream tags of a video. Errors: "command error: <runner
// text>" when the tool fails, "Unmarshal json error: <decoder text>" when its
// output does not decode (with the decoder's causes).
Expected<FFProbeMetadata> FfprobeFormatTags(const MediaTools& tools, const std::string& inputFile);

// The frame rate of the first video stream as the tool writes it (30/1), or
// empty. Echoes the tool's output on standard output; on failure prints
// "command error: ..." there and returns the runner's error.
Expected<std::string> FfprobeGetFramerate(const MediaTools& tools, const std::string& inputFile);

// The container's length in seconds as ffprobe reads it, or nothing when it
// knows none.
Expected<std::optional<double>> FfprobeFormatDuration(const MediaTools& tools, const std::string& inputFile);

// The rate in the tool's output: the first line, cut at the first "|", with
// white space trimmed.
std::string frameRateFromProbeOutput(const std::string& output);

}  // namespace virove::inline probe
