/*
 * Checks the offset before it runs ffprobe, so a bad one starts no child process, then presents
 * the time found in the container's tags, not a stream's, in that zone.
 */
#include "probe/creation_time.h"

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

}  // namespace virove::inline probe
