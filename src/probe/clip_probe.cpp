/*
 * Puts one input through two ffprobe queries in turn and joins the answers into a single value, so
 * a failed frame-rate query ends the probe before the tags are read.
 */
#include "probe/clip_probe.h"

#include <utility>

#include "probe/creation_time.h"
#include "probe/probe.h"
#include "support/logger.h"

namespace virove::inline probe {

Expected<ClipProbe> probeClipInput(const MediaTools& tools, const std::string& inputFile, std::int64_t tzDiff,
                                   bool needsRecordingTime) {
  Expected<std::string> frameRate = FfprobeGetFramerate(tools, inputFile);
  if (!frameRate) {
    return withContext("ff command failed: ", std::move(frameRate).error());
  }
  Expected<TimeValue> recorded = getCreationTime(tools, inputFile, tzDiff);
  // Only the cause opens this branch: a failed tool run or malformed JSON does not carry it and
  // ends the probe even when the time is not needed.
  if (!recorded && recorded.error().causedBy(kUnreadableRecordingTime) && !needsRecordingTime) {
    // A camera's own time format: the clip can do without it.
    logInfo("recording time not used: {}", recorded.error().message);
    recorded = TimeValue();
  } else if (!recorded) {
    return withContext("ff command failed: ", std::move(recorded).error());
  } else {
    logDebug("Datatime result: {}\n", recorded->text());
  }
  return ClipProbe{std::move(frameRate).value(), *recorded};
}

}  // namespace virove::inline probe
