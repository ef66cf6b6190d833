#include "probe/creation_time.h"

#include <string_view>

#include <fmt/format.h>

#include "probe/probe.h"

namespace virove::inline probe {

Expected<TimeValue> getCreationTime(const MediaTools& tools, const std::string& inputFile,
                                    std::int64_t tzDiff) {
  const std::optional<Zone> zoned = Zone::fixedHours("TZ", tzDiff);
  if (!zoned) {
    return Error{fmt::format("time zone offset of {} hours is out of range", tzDiff)};
  }
  Expected<FFProbeMetadata> probed = FfprobeFormatTags(tools, inputFile);
  if (!probed) {
    return probed.error();
  }
  return probed->Format.Tags.CreationTime.in(*zoned);
}

bool isUnreadableCreationTime(const Error& error) {
  // The tags query's decode failure for a time field (see probe and probe_metadata).
  const std::string_view message = error.message;
  return message.starts_with("Unmarshal json error: cannot parse ") && message.ends_with(" as an RFC 3339 time");
}

}  // namespace virove::inline probe
