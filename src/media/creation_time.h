#pragma once

#include <cstdint>
#include <string>

#include "support/error.h"
#include "support/time_value.h"

namespace virove {

// The container's creation time, presented in a fixed zone named "TZ"
// `tzDiff` hours east of UTC. A missing tag gives the zero instant in that
// zone; a failing query gives the zero time value and the query's error.
WithError<TimeValue> getCreationTime(const std::string& inputFile, std::int64_t tzDiff);

}  // namespace virove
