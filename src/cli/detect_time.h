#pragma once

#include <cstdint>
#include <string>

#include "clip/clip_job.h"
#include "process/command_runner.h"

namespace virove::inline cli {

// The detect-time report.
struct DetectedTime {
  std::int64_t CreationTimeUnix = 0;
  std::int64_t CreationTimeTimezoneOffset = 0;
};

// {"creation_time":N,"creation_time_offset":M}, compact, no line end.
std::string encodeDetectedTime(const DetectedTime& report);

// Writes the report's JSON document to the console's standard output, without
// a line end.
MaybeError printPayload(Console& console, const DetectedTime& input);

// Detect-time mode: prints the recording time of the job's input, read in its
// zone, as JSON. The error is the line that ends the run.
MaybeError runDetectTimeMode(const MediaTools& tools, const ClipJob& job);

}  // namespace virove::inline cli
