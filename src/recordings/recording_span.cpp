/*
 * Finds when a recording starts and how long it lasts from a single ffprobe run. probeSpan runs
 * the query and hands its JSON to spanFromProbeOutput, which reads that text twice:
 * decodeProbeMetadata takes the tags, and DurationFinder picks out the duration. The start comes
 * from the creation time or, failing that, from the file name. The length goes through
 * durationMicros, which works on integers alone, so no rounding enters.
 */
#include "recordings/recording_span.h"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "probe/probe.h"
#include "probe/probe_metadata.h"
#include "process/tool_path.h"
#include "recordings/name_time.h"

namespace virove::inline recordings {
namespace {

// Keeps the result within 64 bits: 10^11 seconds are 10^17 microseconds, and the type holds about
// 9.2 * 10^18.
constexpr std::int64_t kMaxDurationSeconds = 100'000'000'000;

// Finds the text of "duration" in the top-level "format" object while the
// document streams past, without building it (and without recursion, however
// deep the document nests).
class DurationFinder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Stays empty when the document has no such text; a repeated key leaves the last one.
  std::optional<std::string> found;

  // Returning true lets the parse go on. A duration written as a bare number is passed over, since
  // only string() records one.
  bool null() override { return true; }
  bool boolean(bool /*value*/) override { return true; }
  bool number_integer(number_integer_t /*value*/) override { return true; }
  bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return true; }
  bool binary(binary_t& /*value*/) override { return true; }
  bool string(string_t& value) override {
    if (atDuration()) {
      found = value;
    }
    return true;
  }
  bool start_object(std::size_t /*elements*/) override {
    // One frame for each open object or array; its key stays empty until key() sets it, and in an
    // array it stays so.
    frames_.push_back({true, {}});
    return true;
  }
  bool key(string_t& value) override {
    frames_.back().key = value;
    return true;
  }
  bool end_object() override {
    // The parent's frame still holds the key that led here, until its next key replaces it.
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t /*elements*/) override {
    frames_.push_back({false, {}});
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

 private:
  struct Frame {
    bool object;
    std::string key;
  };
  bool atDuration() const {
    // The depth must be exactly two, so a "duration" inside "streams" or inside the format's
    // "tags" does not match.
    return frames_.size() == 2 && frames_[0].object && frames_[0].key == "format" && frames_[1].object &&
           frames_[1].key == "duration";
  }
  std::vector<Frame> frames_;
};

std::optional<std::string> durationText(std::string_view output) {
  DurationFinder finder;
  // The last argument turns strict mode off: text after the end of the document is not an error.
  if (!nlohmann::json::sax_parse(output, &finder, nlohmann::json::input_format_t::json, false)) {
    return std::nullopt;
  }
  return finder.found;
}

}  // namespace

std::vector<std::string> spanQueryArgs(const std::string& ffprobe, const std::string& path) {
  return {ffprobe, "-v", "quiet", toolPathArgument(path), "-print_format", "json", "-show_entries",
          "stream_tags:format_tags:format=duration"};
}

// Reads seconds and fraction separately: "60.033000" gives 60 and 33000, so 60033000.
std::optional<std::int64_t> durationMicros(std::string_view text) {
  std::int64_t seconds = 0;
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    seconds = seconds * 10 + (text[pos] - '0');
    // Checked after each digit, so the multiplication above cannot overflow however long the text
    // is.
    if (seconds > kMaxDurationSeconds) {
      return std::nullopt;
    }
    ++pos;
  }
  // At least one digit must come first, which refuses "", "-1", ".5" and "N/A".
  if (pos == 0) {
    return std::nullopt;
  }
  std::int64_t micros = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Further digits are counted and skipped, which cuts off and does not round: "1.2345678"
      // gives 1234567.
      if (digits < 6) {
        micros = micros * 10 + (text[pos] - '0');
      }
      ++digits;
      ++pos;
    }
    if (digits == 0) {
      return std::nullopt;
    }
    // Scales a short fraction up to microseconds: "1.5" has read 5, and five more zeros make it
    // 500000.
    for (; digits < 6; ++digits) {
      micros *= 10;
    }
  }
  if (pos != text.size()) {
    return std::nullopt;
  }
  return seconds * 1'000'000 + micros;
}

Expected<RecordingSpan> spanFromProbeOutput(std::string_view output, const std::string& path,
                                            std::string_view name) {
  Expected<FFProbeMetadata> decoded = decodeProbeMetadata(output);
  if (!decoded) {
    return withContext(fmt::format("recording {}: Unmarshal json error: ", path), std::move(decoded).error());
  }
  RecordingSpan span;
  const TimeValue& tagged = decoded->Format.Tags.CreationTime;
  // A default TimeValue stands for a missing creation time; comparing instants leaves the zone out
  // of it.
  if (!tagged.sameInstant(TimeValue())) {
    span.start = tagged.in(Zone::local());
  } else if (const std::optional<TimeValue> named = timeFromName(name)) {
    span.start = named->in(Zone::local());
    span.source = TimeSource::Name;
  } else {
    return Error{fmt::format("the recording time of {} is unknown: no creation time in its metadata and no date "
                             "and time in its name",
                             path)}
        .because(kUnknownRecordingTime, path);
  }
  const std::optional<std::string> text = durationText(output);
  const std::optional<std::int64_t> length = text ? durationMicros(*text) : std::nullopt;
  // Text that was found but refused is quoted in the message, which tells it from a missing
  // duration.
  if (!length) {
    return Error{fmt::format("the length of the recording {} is unknown: ffprobe tells no duration{}", path,
                             text ? fmt::format(" (\"{}\")", *text) : std::string())}
        .because(kUnknownRecordingLength, path);
  }
  span.lengthMicros = *length;
  return span;
}

Expected<RecordingSpan> probeSpan(const MediaTools& tools, const Recording& recording) {
  Expected<std::string> run = tools.runner.run(spanQueryArgs(tools.ffprobe, recording.path));
  if (!run) {
    Error failed = std::move(run).error();
    // The query runs with "-v quiet", so ffprobe itself prints no reason; exit status 1 gets this
    // cause in its place.
    if (failed.kind == ErrorKind::ToolFailed && failed.status == 1) {
      failed.because(kQuietProbeFailure);
    }
    return withContext(fmt::format("recording {}: command error: ", recording.path), std::move(failed));
  }
  return spanFromProbeOutput(*run, recording.path, recording.name);
}

}  // namespace virove::inline recordings
