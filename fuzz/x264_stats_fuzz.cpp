// x264's rate-control statistics, as the driver reads them after a first
// pass. Text of any bytes reads without fault. The stream's bytes are the
// "tex:", "mv:" and "misc:" bits of every "in:" line, an eighth of their
// sum, and there are none when a frame line lacks one of them or no frame
// line is there. A shape is read only from an options line at the start, with
// a picture and a frame rate of positive whole numbers, and counts the frame
// lines after it; the clip shape and size target made from it stay finite.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "encoder/size_plan.h"
#include "fuzz_check.h"

using namespace virove;
using virove::fuzz::shown;

namespace {

// The bits a frame line gives for `key`, read with a library parser: none
// when the key or its digits are missing, or the number is too long for this
// check to add up exactly (then the check stands aside).
struct Bits {
  bool found = false;
  bool exact = true;
  double value = 0;
};

Bits bitsOf(std::string_view line, std::string_view key) {
  Bits bits;
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) {
    return bits;
  }
  const std::string_view rest = line.substr(at + key.size());
  std::uint64_t value = 0;
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (stop == rest.data()) {
    return bits;
  }
  bits.found = true;
  bits.exact = error == std::errc{} && value < (std::uint64_t{1} << 40);
  bits.value = static_cast<double>(value);
  return bits;
}

// Each line of `text` (the last one also without a line end).
template <typename Visit>
void eachLine(std::string_view text, Visit visit) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    visit(text.substr(at, end - at), at == 0);
    at = end + 1;
  }
}

void checkStreamBytes(const std::string& text) {
  const std::optional<double> bytes = x264StatsStreamBytes(text);
  bool anyFrame = false;
  bool complete = true;
  bool exact = true;
  double bits = 0;
  eachLine(text, [&](std::string_view line, bool) {
    if (!line.starts_with("in:")) {
      return;
    }
    anyFrame = true;
    for (const std::string_view key : {" tex:", " mv:", " misc:"}) {
      const Bits found = bitsOf(line, key);
      complete = complete && found.found;
      exact = exact && found.exact;
      bits += found.value;
    }
  });
  FUZZ_CHECK(bytes.has_value() == (anyFrame && complete), shown(text));
  if (bytes) {
    FUZZ_CHECK(*bytes >= 0, shown(text));
    if (exact) {
      FUZZ_CHECK(*bytes == bits / 8, fmt::format("{} -> {} against {}", shown(text), *bytes, bits / 8));
    }
  }
}

void checkShape(const std::string& text) {
  const std::optional<StatsShape> shape = x264StatsShape(text);
  if (!shape) {
    return;
  }
  FUZZ_CHECK(text.starts_with("#options: "), shown(text));
  FUZZ_CHECK(shape->width > 0 && shape->height > 0, shown(text));
  FUZZ_CHECK(std::isfinite(shape->frameRate) && shape->frameRate > 0, shown(text));
  std::size_t frames = 0;
  eachLine(text, [&](std::string_view line, bool first) { frames += !first && line.starts_with("in:") ? 1 : 0; });
  FUZZ_CHECK(shape->frames == frames, fmt::format("{}: {} frames against {}", shown(text), shape->frames, frames));

  const ClipShape clip = shapeFromStats(ClipShape{4.5, std::nullopt, std::nullopt, 0, 0, true}, *shape);
  FUZZ_CHECK(clip.availableSeconds && std::isfinite(*clip.availableSeconds) && *clip.availableSeconds > 0,
             shown(text));
  FUZZ_CHECK(!clip.mayShrink && clip.width == shape->width && clip.height == shape->height, shown(text));
  const SizeTarget target = plannedTarget(100, clip, true);
  FUZZ_CHECK(std::isfinite(target.requestedKbps) && target.requestedKbps > 0, shown(text));
  const double smallest = smallestX264Bytes(clip);
  FUZZ_CHECK(std::isfinite(smallest) && smallest > 0, shown(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkStreamBytes(text);
  checkShape(text);
  return 0;
}
