#pragma once

#include <string>

#include "config/options.h"
#include "support/time_value.h"

namespace virove::inline config {

struct ConfigCropVideo {
  std::string X;
  std::string Y;
  std::string W;
  std::string H;
};

// The run configuration, built once from the options.
struct Config {
  bool DetectTimeMode = false;
  TimeValue ForeceStartTimestamp;
  bool IsCropVideoEnable = false;
  ConfigCropVideo CropVideo;

  // Whether a start time is forced; logs the forced instant on every call.
  bool IsForceStartTimestamp() const;
  // The same answer, without the log line.
  bool forcesStart() const;
  TimeValue GetForeceStartTimestamp() const { return ForeceStartTimestamp; }
  bool IsDetectTimeMode() const { return DetectTimeMode; }
};

// Builds the configuration from the option values, logging the crop
// decision.
Config parseConfig(const Options& opts);

}  // namespace virove::inline config
