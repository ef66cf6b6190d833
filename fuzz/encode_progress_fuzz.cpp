// ffmpeg's standard error as virove reads it while an encode runs (progress
// reports, virove-ffmpeg's pass markers and notices). The reader holds the
// same state however the bytes are split into the pieces a pipe hands over:
// the input is fed whole and again in pieces whose lengths its first bytes
// choose. Every report time it accepts is a finite number, of the sign its
// text has; "N/A" is none.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "progress/encode_progress.h"

using namespace virove;
using virove::fuzz::shown;

namespace {

struct Seen {
  std::vector<std::string> notices;
  std::string stage;
  std::optional<double> seconds;
  std::optional<long long> frames;
  std::optional<double> speed;

  bool operator==(const Seen& other) const {
    const auto same = [](const std::optional<double>& a, const std::optional<double>& b) {
      return a.has_value() == b.has_value() && (!a || *a == *b || (std::isnan(*a) && std::isnan(*b)));
    };
    return notices == other.notices && stage == other.stage && same(seconds, other.seconds) &&
           frames == other.frames && same(speed, other.speed);
  }
};

Seen finish(EncoderReportReader& reader, std::vector<std::string> notices) {
  for (std::string& notice : reader.takeNotices()) {
    notices.push_back(std::move(notice));
  }
  return {std::move(notices), reader.stage(), reader.encodedSeconds(), reader.encodedFrames(), reader.speed()};
}

void checkReportTime(const std::string& text) {
  const std::optional<double> seconds = parseReportTime(text);
  if (text == "N/A") {
    FUZZ_CHECK(!seconds, shown(text));
  }
  if (seconds) {
    FUZZ_CHECK(std::isfinite(*seconds), shown(text));
    FUZZ_CHECK(*seconds <= 0 || !text.starts_with("-"), shown(text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkReportTime(text);
  // A report's "time=" field is read by the same function.
  checkReportTime(text.substr(0, text.find_first_of("\r\n ")));

  EncoderReportReader whole;
  whole.feed(text);
  const Seen all = finish(whole, {});

  EncoderReportReader pieces;
  std::vector<std::string> notices;
  std::size_t at = 0;
  std::size_t step = 0;
  while (at < text.size()) {
    const std::size_t length = 1 + static_cast<unsigned char>(text[step++ % text.size()]) % 17;
    pieces.feed(std::string_view(text).substr(at, length));
    // Notices are taken as they come, as the progress line does.
    for (std::string& notice : pieces.takeNotices()) {
      notices.push_back(std::move(notice));
    }
    at += length;
  }
  const Seen split = finish(pieces, std::move(notices));
  FUZZ_CHECK(split == all, shown(text));
  return 0;
}
