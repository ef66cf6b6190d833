/*
 * Turns the option values into the run configuration, where a forced start and a crop are each
 * optional and a crop with the wrong number of parts is logged and left off, not an error.
 */
#include "config/config.h"

#include <vector>

#include "config/options.h"
#include "support/logger.h"

namespace virove::inline config {
namespace {

// Empty parts are kept, so "1,,3" gives "1", "" and "3", and text without a comma comes back whole
// as one part.
std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace

bool Config::IsForceStartTimestamp() const {
  logInfo("{}, ssss", ForeceStartTimestamp.text());
  return forcesStart();
}

// Unix time 0 stands for no forced start; instants are compared, so the local zone set by
// parseConfig does not matter against the UTC one here.
bool Config::forcesStart() const { return !ForeceStartTimestamp.sameInstant(TimeValue::fromUnix(0, 0, Zone::utc())); }

Config parseConfig(const Options& opts) {
  Config config;
  config.DetectTimeMode = opts.detectTimeMode;
  config.ForeceStartTimestamp = TimeValue::fromUnix(opts.foreceStartTimestamp, 0, Zone::local());
  if (opts.cropVideo.empty()) {
    return config;
  }
  const std::vector<std::string> parts = splitAtCommas(opts.cropVideo);
  if (parts.size() != 4) {
    logInfo("crop video configured but args not correct '{}', skip", opts.cropVideo);
    return config;
  }
  config.IsCropVideoEnable = true;
  config.CropVideo = ConfigCropVideo{parts[0], parts[1], parts[2], parts[3]};
  logInfo("crop video enabled '{}, {}, {}, {}'", parts[0], parts[1], parts[2], parts[3]);
  return config;
}

}  // namespace virove::inline config
