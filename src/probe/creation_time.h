#pragma once

#include <cstdint>
#include <string>

#include "process/command_runner.h"
#include "support/expected.h"
#include "support/time_value.h"

namespace virove::inline probe {

// The container's creation time, presented in a fixed zone named "TZ"
// `tzDiff` hours east of UTC. A missing tag gives the zero instant in that
// zone; a failing query gives the zero time value and the query's error.
Expected<TimeValue> getCreationTime(const MediaTools& tools, const std::string& inputFile,
                                    std::int64_t tzDiff);

// Whether `error` (of getCreationTime) says that a creation time tag holds a
// text that is not an RFC 3339 time, such as a camera's "2006-10-29 14:33:55".
bool isUnreadableCreationTime(const Error& error);

}  // namespace virove::inline probe
