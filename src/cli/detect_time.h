#pragma once

#include <cstdint>
#include <string>

#include "clip/clip_job.h"
#include "process/command_runner.h"
#include "support/file_system.h"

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
// zone, as JSON. On a folder (`fs` tells), one JSON line per recording in it
// instead (runFolderDetectTime). The error is the line that ends the run.
MaybeError runDetectTimeMode(const MediaTools& tools, const ClipJob& job, FileSystem& fs = systemFileSystem());

// One recording's line of the folder report, with its line end:
// {"file":PATH,"creation_time":UNIX_SECONDS,"duration":SECONDS}. Bytes of the
// path that are not UTF-8 become U+FFFD.
std::string folderReportLine(const std::string& file, std::int64_t creationTime, std::int64_t lengthMicros);

// Detect-time on a camera's folder: probes each of its recordings once
// (listRecordings bounds their number) and prints their lines in time order
// (by start, then by name). Nothing is printed unless every recording's span
// is known: the error names the first recording that fails.
MaybeError runFolderDetectTime(const MediaTools& tools, FileSystem& fs, const std::string& folder);

}  // namespace virove::inline cli
