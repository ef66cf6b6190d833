#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "process/command_runner.h"
#include "recordings/recording_list.h"
#include "support/error.h"
#include "support/expected.h"
#include "support/time_value.h"

namespace virove::inline recordings {

// Where a recording's start came from.
enum class TimeSource {
  Metadata,  // the container's creation time
  Name,      // no creation time: the date and time in its name (name_time.h)
};

// When a recording starts and how long it lasts.
struct RecordingSpan {
  TimeValue start;  // presented in the local zone (TZ), the clock's zone
  std::int64_t lengthMicros = 0;  // the container's duration, in whole microseconds
  TimeSource source = TimeSource::Metadata;

  // The second the clock shows at the recording's first frame (the start's
  // whole second): a position p in the recording shows clockStart + p.
  std::int64_t clockStart() const { return start.unixSeconds(); }
};

// Why a recording's span is unknown.
inline constexpr ErrorCause kUnknownRecordingTime{"no recording time in the metadata or the name"};
inline constexpr ErrorCause kUnknownRecordingLength{"no duration ffprobe can tell"};

// The one ffprobe query a span takes: the stream and container tags (as the
// tags query asks for them) and the container's duration, as JSON.
std::vector<std::string> spanQueryArgs(const std::string& ffprobe, const std::string& path);

// The span in the query's answer, `name` giving the time when the metadata
// holds none. The tags are read as the tags query reads them (a creation
// time that is no RFC 3339 time fails, kUnreadableRecordingTime); a missing
// or zero creation time counts as none. Errors: no time in the metadata or
// the name (kUnknownRecordingTime), no duration (kUnknownRecordingLength), a
// document that does not decode; each names `path`.
Expected<RecordingSpan> spanFromProbeOutput(std::string_view output, const std::string& path, std::string_view name);

// Runs the query once on the recording and reads its span. A failing run's
// error, after the recording's path and "command error: ".
Expected<RecordingSpan> probeSpan(const MediaTools& tools, const Recording& recording);

// A duration as ffprobe writes it ("60.033000"): whole microseconds, the
// digits beyond the sixth dropped; none for anything else (a sign, "N/A",
// more than 10^11 seconds).
std::optional<std::int64_t> durationMicros(std::string_view text);

}  // namespace virove::inline recordings
