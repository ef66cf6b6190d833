#pragma once

#include <cstdint>
#include <string>

#include "process/command_runner.h"
#include "support/expected.h"
#include "support/time_value.h"

namespace virove::inline probe {

// The container's creation time, presented in a fixed zone named "TZ"
// `tzDiff` hours east of UTC. A missing tag gives the zero instant in that
// zone; a failing query gives the query's error (kUnreadableRecordingTime
// for a tag that holds no RFC 3339 time).
Expected<TimeValue> getCreationTime(const MediaTools& tools, const std::string& inputFile,
                                    std::int64_t tzDiff);

}  // namespace virove::inline probe
