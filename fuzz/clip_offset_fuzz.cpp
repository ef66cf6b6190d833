// The clip-offset reader against a reference written from its grammar: one
// or two digits of minutes (0-59), ":", one or two digits of seconds (0-59),
// ".", exactly six digits. Both accept the same texts and give the same
// position, every accepted offset written back in the canonical form reads
// as the same position, and every refusal names the value.
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "fuzz_check.h"
#include "overlay/clip_offset.h"

using namespace virove;

namespace {

std::optional<std::int64_t> referenceNanoseconds(const std::string& text) {
  std::size_t pos = 0;
  const auto number = [&](std::size_t maxDigits) -> std::optional<int> {
    int value = 0;
    std::size_t digits = 0;
    while (pos < text.size() && digits < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    return digits == 0 ? std::nullopt : std::optional<int>(value);
  };
  const auto minute = number(2);
  if (!minute || *minute > 59 || pos >= text.size() || text[pos++] != ':') {
    return std::nullopt;
  }
  const auto second = number(2);
  if (!second || *second > 59 || pos >= text.size() || text[pos++] != '.') {
    return std::nullopt;
  }
  const std::size_t fractionStart = pos;
  const auto micro = number(6);
  if (!micro || pos - fractionStart != 6 || pos != text.size()) {
    return std::nullopt;
  }
  return (std::int64_t{*minute} * 60 + *second) * 1'000'000'000 + std::int64_t{*micro} * 1000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parseClipOffset(text);
  const auto expected = referenceNanoseconds(text);
  FUZZ_CHECK(parsed.err.has_value() == !expected.has_value(),
             fuzz::shown(text) + (parsed.err ? ": " + parsed.err->message : " accepted"));
  if (parsed.err) {
    FUZZ_CHECK(parsed.err->message.starts_with("parsing time \""), parsed.err->message);
    return 0;
  }
  FUZZ_CHECK(parsed.value.nanoseconds() == *expected, fuzz::shown(text));
  const std::string canonical = fmt::format("{}:{}.{:06}", parsed.value.minute, parsed.value.second,
                                            parsed.value.microsecond);
  const auto again = parseClipOffset(canonical);
  FUZZ_CHECK(!again.err && again.value.nanoseconds() == *expected, canonical);
  return 0;
}
