// The clip-offset reader against a reference written from its grammar:
// seconds, minutes ":" seconds, or hours ":" minutes ":" seconds, then
// optionally "." and one to nine digits kept to the microsecond. Seconds
// alone and hours are any number of digits; minutes and seconds after them
// one or two digits from 0 to 59; the whole within 64-bit nanoseconds. Both
// accept the same texts and give the same position, every accepted offset
// written back in the canonical form reads as the same position, so does the
// -ss text ffmpeg is given, and every refusal names the value.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "clip/clip_offset.h"
#include "fuzz_check.h"

using namespace virove;

namespace {

std::optional<std::int64_t> referenceNanoseconds(const std::string& text) {
  std::size_t pos = 0;
  const auto number = [&](std::size_t maxDigits, std::size_t* count) -> std::optional<__int128> {
    __int128 value = 0;
    std::size_t digits = 0;
    while (pos < text.size() && digits < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
      if (value < (__int128{1} << 64)) {  // past any valid offset: stop growing
        value = value * 10 + (text[pos] - '0');
      }
      ++pos;
      ++digits;
    }
    if (count != nullptr) {
      *count = digits;
    }
    return digits == 0 ? std::nullopt : std::optional<__int128>(value);
  };
  const std::size_t point = text.find('.');
  const std::string head = text.substr(0, point);
  const auto colons = std::count(head.begin(), head.end(), ':');
  if (colons > 2) {
    return std::nullopt;
  }
  __int128 hours = 0;
  __int128 minutes = 0;
  if (colons == 2) {
    const auto h = number(std::string::npos, nullptr);
    if (!h || pos >= text.size() || text[pos++] != ':') {
      return std::nullopt;
    }
    hours = *h;
  }
  if (colons >= 1) {
    const auto m = number(2, nullptr);
    if (!m || *m > 59 || pos >= text.size() || text[pos++] != ':') {
      return std::nullopt;
    }
    minutes = *m;
  }
  const auto second = number(colons == 0 ? std::string::npos : 2, nullptr);
  if (!second || (colons > 0 && *second > 59)) {
    return std::nullopt;
  }
  __int128 micro = 0;
  if (pos < text.size()) {
    if (text[pos++] != '.') {
      return std::nullopt;
    }
    std::size_t digits = 0;
    const auto fraction = number(9, &digits);
    if (!fraction || pos != text.size()) {
      return std::nullopt;
    }
    micro = *fraction;
    for (; digits < 6; ++digits) {
      micro *= 10;
    }
    for (; digits > 6; --digits) {
      micro /= 10;
    }
  }
  const __int128 total = ((hours * 60 + minutes) * 60 + *second) * 1'000'000'000 + micro * 1000;
  if (total > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parseClipOffset(text);
  const auto expected = referenceNanoseconds(text);
  FUZZ_CHECK(parsed.has_value() == expected.has_value(),
             fuzz::shown(text) + (!parsed ? ": " + parsed.error().message : " accepted"));
  if (!parsed) {
    FUZZ_CHECK(parsed.error().message.starts_with("parsing time \""), parsed.error().message);
    return 0;
  }
  FUZZ_CHECK(parsed->nanoseconds() == *expected, fuzz::shown(text));
  const ClipOffset& o = parsed.value();
  const std::string canonical = o.hour > 0 ? fmt::format("{}:{:02}:{:02}.{:06}", o.hour, o.minute, o.second,
                                                         o.microsecond)
                                           : fmt::format("{}:{}.{:06}", o.minute, o.second, o.microsecond);
  const auto again = parseClipOffset(canonical);
  FUZZ_CHECK(again.has_value() && again->nanoseconds() == *expected, canonical);
  const std::string seek = seekText(text, o);
  const auto seeked = parseClipOffset(seek);
  FUZZ_CHECK(seeked.has_value() && seeked->nanoseconds() == *expected, fuzz::shown(text) + " -> " + seek);
  return 0;
}
