#include "cli/detect_time.h"

#include <nlohmann/json.hpp>

#include "probe/creation_time.h"
#include "support/logger.h"

namespace virove::inline cli {

std::string encodeDetectedTime(const DetectedTime& report) {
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

MaybeError runDetectTimeMode(const MediaTools& tools, const ClipJob& job) {
  if (job.inputFile.empty()) {
    return Error{"use detect-time mode with '-input'"};
  }
  Expected<TimeValue> recorded = getCreationTime(tools, job.inputFile, job.metadataTimezone);
  if (!recorded) {
    return withContext("ff command failed: ", std::move(recorded).error());
  }
  logDebug("Datatime result: {}\n", recorded->text());
  return printPayload(tools.console, DetectedTime{recorded->unixSeconds(), job.metadataTimezone});
}

}  // namespace virove::inline cli
