#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "recordings/recording_list.h"
#include "support/time_value.h"

namespace virove::testing {

// A camera's folder as ffprobe would see it, for tests of the code that
// probes recordings: each recording's name, creation time tag and duration,
// and the span query's answer for its path.
struct FakeRecording {
  std::string name;
  // The creation_time tag's text; none: no tag.
  std::optional<std::string> creationTime;
  // The format's duration as ffprobe writes it; none: no duration.
  std::optional<std::string> duration = "60.000000";
  // ffprobe fails on it.
  bool unreadable = false;
};

// The tag's text for an instant given in Unix seconds and microseconds.
inline std::string creationTag(std::int64_t unixSeconds, int micros = 0) {
  const std::string whole = TimeValue::fromUnix(unixSeconds, 0, Zone::utc()).rfc3339Seconds();
  if (micros == 0) {
    return whole;
  }
  return fmt::format("{}.{:06}Z", whole.substr(0, whole.size() - 1), micros);
}

class FakeCamera {
 public:
  explicit FakeCamera(std::string folder = "/cam") : folder_(std::move(folder)) {}

  FakeCamera& add(FakeRecording recording) {
    recordings_.push_back(std::move(recording));
    return *this;
  }

  // `count` recordings REC00000.MP4, ... starting `step` seconds apart from
  // `firstStart` (Unix seconds), each `length` long (ffprobe's text).
  FakeCamera& addRun(std::size_t count, std::int64_t firstStart, std::int64_t step,
                     const std::string& length = "60.000000") {
    const std::size_t first = recordings_.size();
    for (std::size_t i = 0; i < count; ++i) {
      add({fmt::format("REC{:05}.MP4", first + i), creationTag(firstStart + static_cast<std::int64_t>(i) * step),
           length});
    }
    return *this;
  }

  // The listing, in the order added (tests add them in name order).
  std::vector<Recording> recordings() const {
    std::vector<Recording> list;
    for (const FakeRecording& recording : recordings_) {
      list.push_back({recording.name, joinedPath(folder_, recording.name)});
    }
    return list;
  }

  // The span query's standard output for `path`; none when ffprobe fails.
  std::optional<std::string> probeOutput(const std::string& path) const {
    for (const FakeRecording& recording : recordings_) {
      if (joinedPath(folder_, recording.name) != path) {
        continue;
      }
      if (recording.unreadable) {
        return std::nullopt;
      }
      std::string format;
      if (recording.duration) {
        format += fmt::format(R"("duration":"{}",)", *recording.duration);
      }
      format += recording.creationTime ? fmt::format(R"("tags":{{"creation_time":"{}"}})", *recording.creationTime)
                                       : std::string(R"("tags":{"major_brand":"isom"})");
      return fmt::format(R"({{"streams":[{{"tags":{{"language":"und"}}}}],"format":{{{}}}}})", format);
    }
    return std::nullopt;
  }

  const std::string& folder() const { return folder_; }
  std::vector<FakeRecording>& all() { return recordings_; }

 private:
  std::string folder_;
  std::vector<FakeRecording> recordings_;
};

}  // namespace virove::testing
