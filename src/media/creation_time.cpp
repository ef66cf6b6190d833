/*
 * Reads a file's creation time tag with ffprobe and presents it in a fixed zone, checking the
 * offset first so that an unusable one fails before ffprobe is run.
 */
#include "media/creation_time.h"

#include <fmt/format.h>

#include "media/probe.h"

namespace virove {

WithError<TimeValue> getCreationTime(const std::string& inputFile, std::int64_t tzDiff) {
  WithError<TimeValue> result;
  const std::optional<Zone> zoned = Zone::fixedHours("TZ", tzDiff);
  if (!zoned) {
    result.err = Error{fmt::format("time zone offset of {} hours is out of range", tzDiff)};
    return result;
  }
  WithError<std::optional<FFProbeMetadata>> probed = FfprobeFormatTags(inputFile);
  if (probed.err) {
    result.err = std::move(probed.err);
    return result;
  }
  // A query without an error has always set the optional.
  result.value = probed.value->Format.Tags.CreationTime.in(*zoned);
  return result;
}

}  // namespace virove
