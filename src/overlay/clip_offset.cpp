/*
 * Reads a clip offset strictly from left to right and turns it into text for ffmpeg's -ss.
 * parseClipOffset first picks the form by counting colons, then each reader takes its field off
 * the front of one shared view, so the fields must be read in order and an error can quote what is
 * left. Range checks follow each field, and a last check covers the whole sum. seekText expects
 * the offset that was parsed from the same text.
 */
#include "overlay/clip_offset.h"

#include <fmt/format.h>

namespace virove {
namespace {

// Both patterns appear only in error messages; the parsing itself is written out by hand.
constexpr std::string_view kMinutesPattern = "4:5.000000";
constexpr std::string_view kHoursPattern = "H:4:5.000000";

// Quotes a value for a parse message: backslash before quotes and
// backslashes, \xNN for control characters and bytes outside ASCII.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and spoil both the
    // comparison and the hex output.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      if (c == '"' || c == '\\') {
        out += '\\';
      }
      out += c;
    }
  }
  return out + "\"";
}

bool isDigit(std::string_view text, std::size_t i) {
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// One or two digits; false when the text does not start with a digit.
bool readNumber(std::string_view& rest, int& out) {
  if (!isDigit(rest, 0)) {
    return false;
  }
  out = rest[0] - '0';
  std::size_t used = 1;
  // A third digit is left in the view, so "123:00.000000" reads 12 and then fails at the colon
  // check with "3:00.000000" left.
  if (isDigit(rest, 1)) {
    out = out * 10 + (rest[1] - '0');
    used = 2;
  }
  rest.remove_prefix(used);
  return true;
}

// Any number of digits. `tooLarge` is set when the value passes `limit`; the
// digits are consumed all the same.
bool readHours(std::string_view& rest, std::int64_t limit, std::int64_t& out, bool& tooLarge) {
  if (!isDigit(rest, 0)) {
    return false;
  }
  out = 0;
  tooLarge = false;
  while (isDigit(rest, 0)) {
    const int digit = rest[0] - '0';
    // Tests out * 10 + digit > limit without computing a product that could overflow. With the
    // limit 2562047 and out at 256204, a 7 gives (2562047 - 7) / 10 = 256204 and passes, while an
    // 8 gives 256203 and is too large.
    if (!tooLarge && out > (limit - digit) / 10) {
      tooLarge = true;
    }
    if (!tooLarge) {
      out = out * 10 + digit;
    }
    rest.remove_prefix(1);
  }
  return true;
}

bool hasHoursField(std::string_view value) {
  const std::string_view head = value.substr(0, value.find('.'));
  std::size_t colons = 0;
  for (const char c : head) {
    colons += c == ':' ? 1 : 0;
  }
  return colons >= 2;
}

// Whether hours:minutes:seconds.micro still fits in 64-bit nanoseconds.
bool fitsInNanoseconds(const ClipOffset& offset) {
  // The hour limit alone is not enough, as minutes and seconds can still pass the end:
  // 2562047:47:16.854775 fits, 2562047:47:16.854776 does not. The builtins return true on
  // overflow, hence the negations.
  std::int64_t total = 0;
  return !__builtin_mul_overflow(offset.hour, std::int64_t{3600}, &total) &&
         !__builtin_add_overflow(total, std::int64_t{offset.minute} * 60 + offset.second, &total) &&
         !__builtin_mul_overflow(total, std::int64_t{1'000'000'000}, &total) &&
         !__builtin_add_overflow(total, std::int64_t{offset.microsecond} * 1000, &total);
}

}  // namespace

Expected<ClipOffset> parseClipOffset(std::string_view value) {
  std::string_view rest = value;
  const bool withHours = hasHoursField(value);
  const std::string_view pattern = withHours ? kHoursPattern : kMinutesPattern;
  // Captures rest by reference, so the message shows the text left at the moment of failure, not
  // the full input.
  const auto cannotParse = [&](std::string_view element) {
    return Error{fmt::format("parsing time {} as {}: cannot parse {} as {}", quoted(value), quoted(pattern),
                             quoted(rest), quoted(element))};
  };
  const auto outOfRange = [&](std::string_view field) {
    return Error{fmt::format("parsing time {}: {} out of range", quoted(value), field)};
  };

  ClipOffset offset;
  if (withHours) {
    bool tooLarge = false;
    if (!readHours(rest, kMaxClipOffsetHours, offset.hour, tooLarge)) {
      return cannotParse("H");
    }
    if (tooLarge) {
      return outOfRange("hour");
    }
    if (rest.empty() || rest[0] != ':') {
      return cannotParse(":");
    }
    rest.remove_prefix(1);
  }
  if (!readNumber(rest, offset.minute)) {
    return cannotParse("4");
  }
  if (offset.minute > 59) {
    return outOfRange("minute");
  }
  if (rest.empty() || rest[0] != ':') {
    return cannotParse(":");
  }
  rest.remove_prefix(1);
  if (!readNumber(rest, offset.second)) {
    return cannotParse("5");
  }
  if (offset.second > 59) {
    return outOfRange("second");
  }
  // The size check also guarantees that indexes 1 to 6 exist for the loop below.
  if (rest.size() < 7 || rest[0] != '.') {
    return cannotParse(".000000");
  }
  int micro = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    if (!isDigit(rest, i)) {
      return cannotParse(".000000");
    }
    micro = micro * 10 + (rest[i] - '0');
  }
  offset.microsecond = micro;
  rest.remove_prefix(7);
  if (!rest.empty()) {
    return Error{fmt::format("parsing time {}: extra text: {}", quoted(value), rest)};
  }
  if (!fitsInNanoseconds(offset)) {
    return outOfRange("hour");
  }
  return offset;
}

std::string seekText(std::string_view text, const ClipOffset& offset) {
  constexpr std::size_t kMostHourDigits = 4;
  // The position of the first colon is the length of the hour field, leading zeros included:
  // "00001:00:05.000000" has five digits and becomes "3605.000000". The two-field form is returned
  // as written.
  if (!hasHoursField(text) || text.find(':') <= kMostHourDigits) {
    return std::string(text);
  }
  return fmt::format("{}.{:06}", offset.wholeSeconds(), offset.microsecond);
}

}  // namespace virove
