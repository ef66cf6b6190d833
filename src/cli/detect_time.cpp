#include "cli/detect_time.h"

#include <nlohmann/json.hpp>

#include "config/options.h"
#include "media/creation_time.h"
#include "support/console.h"
#include "support/logger.h"

namespace virove {

std::string encodeDetectedTime(const DetectedTime& report) {
  nlohmann::ordered_json document;
  document["creation_time"] = report.CreationTimeUnix;
  document["creation_time_offset"] = report.CreationTimeTimezoneOffset;
  return document.dump();
}

void printPayload(const DetectedTime& input) {
  std::string encoded;
  try {
    encoded = encodeDetectedTime(input);
  } catch (const nlohmann::json::exception& e) {
    fail("printPayload marshal error: {}", e.what());
  }
  writeStdout(encoded);
}

void runDetectTimeMode() {
  const Options& opts = options();
  if (opts.inputPath.empty()) {
    fail("use detect-time mode with '-input'");
  }
  const WithError<TimeValue> recorded = getCreationTime(opts.inputPath, opts.videoMetadataTimezone);
  if (recorded.err) {
    fail("ff command failed: {}", recorded.err->message);
  }
  logDebug("Datatime result: {}\n", recorded.value.text());
  printPayload(DetectedTime{recorded.value.unixSeconds(), opts.videoMetadataTimezone});
}

}  // namespace virove
