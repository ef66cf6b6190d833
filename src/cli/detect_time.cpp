/*
 * Reports when recordings were made, as JSON on standard output. A single file gives one document
 * with its time and the zone offset the job named; a folder gives a line per recording, each with
 * path, start and length. For a folder the steps are list, probe, sort and print, with the text
 * written in one piece at the end, so a failed probe leaves no partial report.
 */
#include "cli/detect_time.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

#include "probe/creation_time.h"
#include "recordings/cut_plan.h"
#include "recordings/recording_list.h"
#include "recordings/recording_span.h"
#include "support/logger.h"

namespace virove::inline cli {

std::string encodeDetectedTime(const DetectedTime& report) {
  // The ordered variant keeps the keys as inserted; the default JSON object would sort them by
  // name.
  nlohmann::ordered_json document;
  document["creation_time"] = report.CreationTimeUnix;
  document["creation_time_offset"] = report.CreationTimeTimezoneOffset;
  return document.dump();
}

MaybeError printPayload(Console& console, const DetectedTime& input) {
  std::string encoded;
  try {
    encoded = encodeDetectedTime(input);
  } catch (const nlohmann::json::exception& e) {
    return Error{std::string("printPayload marshal error: ") + e.what()};
  }
  return console.writeOut(encoded);
}

std::string folderReportLine(const std::string& file, std::int64_t creationTime, std::int64_t lengthMicros) {
  nlohmann::ordered_json line;
  line["file"] = file;
  line["creation_time"] = creationTime;
  // The length comes in microseconds and is reported in seconds, fractions included: 1500000 gives
  // 1.5.
  line["duration"] = static_cast<double>(lengthMicros) / 1e6;
  // An indent of -1 keeps the object on one line. The default error handler would throw on a path
  // that is not valid UTF-8.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

MaybeError runFolderDetectTime(const MediaTools& tools, FileSystem& fs, const std::string& folder) {
  Expected<std::vector<Recording>> listed = listRecordings(fs, folder);
  if (!listed) {
    return std::move(listed).error();
  }
  struct Found {
    // Points into the listed recordings, which therefore have to stay unchanged until the report
    // is built.
    const Recording* recording;
    RecordingSpan span;
  };
  std::vector<Found> found;
  found.reserve(listed->size());
  for (const Recording& recording : *listed) {
    Expected<RecordingSpan> span = probeSpan(tools, recording);
    if (!span) {
      return std::move(span).error();
    }
    if (span->source == TimeSource::Name) {
      logInfo("{}", nameTimeNote(recording, *span));
    }
    found.push_back({&recording, std::move(*span)});
  }
  // Nanoseconds decide only within the same second. Equal starts keep the order of the listing,
  // which is why the sort has to be stable.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const TimeValue& x = a.span.start;
    const TimeValue& y = b.span.start;
    return x.unixSeconds() != y.unixSeconds() ? x.unixSeconds() < y.unixSeconds() : x.nanoseconds() < y.nanoseconds();
  });
  std::string report;
  for (const Found& each : found) {
    report += folderReportLine(each.recording->path, each.span.clockStart(), each.span.lengthMicros);
  }
  return tools.console.writeOut(report);
}

MaybeError runDetectTimeMode(const MediaTools& tools, const ClipJob& job, FileSystem& fs) {
  if (job.inputFile.empty()) {
    return Error{"use detect-time mode with '-input'"};
  }
  // A folder fails as an input file; as a camera's folder it is reported.
  if (const Expected<FileStatus> status = fs.status(job.inputFile); status && status->folder) {
    // When the status cannot be read, the input is treated as a file, and the probe's error is the
    // one reported.
    return runFolderDetectTime(tools, fs, job.inputFile);
  }
  Expected<TimeValue> recorded = getCreationTime(tools, job.inputFile, job.metadataTimezone);
  if (!recorded) {
    return withContext("ff command failed: ", std::move(recorded).error());
  }
  logDebug("Datatime result: {}\n", recorded->text());
  return printPayload(tools.console, DetectedTime{recorded->unixSeconds(), job.metadataTimezone});
}

}  // namespace virove::inline cli
