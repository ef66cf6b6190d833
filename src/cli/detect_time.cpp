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

void runDetectTimeMode(const MediaTools& tools) {
  const Options& opts = options();
  if (opts.inputPath.empty()) {
    fail("use detect-time mode with '-input'");
  }
  const Expected<TimeValue> recorded = getCreationTime(tools, opts.inputPath, opts.videoMetadataTimezone);
  if (!recorded) {
    fail("ff command failed: {}", recorded.error().message);
  }
  logDebug("Datatime result: {}\n", recorded->text());
  printPayload(DetectedTime{recorded->unixSeconds(), opts.videoMetadataTimezone});
}

}  // namespace virove
