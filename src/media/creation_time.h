#pragma once

#include <cstdint>
#include <string>

#include "media/command_runner.h"
#include "support/expected.h"
#include "support/time_value.h"

namespace virove {

// The container's creation time, presented in a fixed zone named "TZ"
// `tzDiff` hours east of UTC. A missing tag gives the zero instant in that
// zone; a failing query gives the zero time value and the query's error.
Expected<TimeValue> getCreationTime(const MediaTools& tools, const std::string& inputFile,
                                    std::int64_t tzDiff);

}  // namespace virove
