// ffmpeg time texts and ffprobe's packet listings, as the driver reads them.
// A time it accepts is written only of a sign, digit groups, colons and a
// point, and reads back as the same instant once formatted (where the
// formatted whole seconds fit a group); plain whole seconds read as their
// value. A listing of any bytes parses without fault; its packets are the
// "packet|" lines, in order, the earliest time of each is one of its own, and
// the video's end is worked out without overflow.
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "encoder/seek_plan.h"
#include "fuzz_check.h"

using namespace virove;
using virove::fuzz::shown;

namespace {

constexpr Micros kMicrosPerSecond = 1'000'000;
// Twelve digits, the most a group may have.
constexpr Micros kLargestGroup = 999'999'999'999;

void checkTime(const std::string& text) {
  const std::optional<Micros> value = parseFfmpegTime(text);
  if (!value) {
    return;
  }
  FUZZ_CHECK(text.find_first_not_of("-0123456789:.") == std::string::npos, shown(text));
  FUZZ_CHECK(*value <= 0 || text.front() != '-', shown(text));
  const Micros whole = *value / kMicrosPerSecond;
  if (whole <= kLargestGroup && whole >= -kLargestGroup) {
    const std::string formatted = formatSeconds(*value);
    FUZZ_CHECK(parseFfmpegTime(formatted) == value, shown(text) + " -> " + formatted);
  }
  if (!text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos) {
    FUZZ_CHECK(*value == std::stoll(text) * kMicrosPerSecond, shown(text));
  }
}

void checkListing(const std::string& text) {
  const PacketListing listing = parsePacketListing(text);
  std::size_t packetLines = 0;
  bool streamLine = false;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string line = text.substr(at, end - at);
    packetLines += line.starts_with("packet|") ? 1 : 0;
    streamLine = streamLine || line.starts_with("stream|");
    at = end + 1;
  }
  FUZZ_CHECK(listing.packets.size() == packetLines, shown(text));
  FUZZ_CHECK(listing.hasVideo == streamLine, shown(text));
  FUZZ_CHECK(listing.stream.width >= 0 && listing.stream.height >= 0, shown(text));
  for (const ProbedPacket& packet : listing.packets) {
    const std::optional<Micros> earliest = packet.earliest();
    FUZZ_CHECK(earliest.has_value() == (packet.pts || packet.dts), shown(text));
    FUZZ_CHECK(!earliest || earliest == packet.pts || earliest == packet.dts, shown(text));
  }
  [[maybe_unused]] const std::optional<Micros> end = videoEnd(listing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkTime(text);
  checkListing(text);
  return 0;
}
