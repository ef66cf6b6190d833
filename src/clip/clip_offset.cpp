#include "clip/clip_offset.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

namespace virove::inline clip {
namespace {

constexpr std::string_view kMinutesPattern = "4:5.000000";
constexpr std::string_view kHoursPattern = "H:4:5.000000";

// Quotes a value for a parse message: backslash before quotes and
// backslashes, \xNN for control characters and bytes outside ASCII.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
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
  std::int64_t total = 0;
  return !__builtin_mul_overflow(offset.hour, std::int64_t{3600}, &total) &&
         !__builtin_add_overflow(total, std::int64_t{offset.minute} * 60 + offset.second, &total) &&
         !__builtin_mul_overflow(total, std::int64_t{1'000'000'000}, &total) &&
         !__builtin_add_overflow(total, std::int64_t{offset.microsecond} * 1000, &total);
}

// The leading digits of `text`, removed from it.
std::string_view takeDigits(std::string_view& text) {
  std::size_t count = 0;
  while (isDigit(text, count)) {
    ++count;
  }
  const std::string_view digits = text.substr(0, count);
  text.remove_prefix(count);
  return digits;
}

// The value of a run of digits, or nullopt past `limit`.
std::optional<std::int64_t> digitValue(std::string_view digits, std::int64_t limit) {
  std::int64_t value = 0;
  for (const char c : digits) {
    const int digit = c - '0';
    if (value > (limit - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

// The forms people write and ffmpeg reads: S, M:SS or H:MM:SS, each with an
// optional point and one to nine fraction digits. Seconds alone may be any
// number of digits; beside minutes they are one or two digits, as minutes are
// beside hours. A fraction is read to the microsecond, as ffmpeg reads it, and
// further digits are dropped. nullopt when the text is of none of these forms;
// an out-of-range error when it is of one but names no 64-bit nanosecond
// count (or a minute or second of 60 or more).
std::optional<Expected<ClipOffset>> parseWrittenForm(std::string_view value) {
  constexpr std::size_t kMostFractionDigits = 9;
  std::string_view rest = value;
  std::vector<std::string_view> fields;
  fields.push_back(takeDigits(rest));
  while (!rest.empty() && rest[0] == ':' && fields.size() < 3) {
    rest.remove_prefix(1);
    fields.push_back(takeDigits(rest));
  }
  std::string_view fraction;
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    fraction = takeDigits(rest);
    if (fraction.empty() || fraction.size() > kMostFractionDigits) {
      return std::nullopt;
    }
  }
  if (!rest.empty()) {
    return std::nullopt;
  }
  // Only the hours of H:MM:SS and the seconds of S take any number of digits.
  const std::size_t firstShortField = fields.size() == 3 ? 1 : 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].empty() || (fields.size() > 1 && i >= firstShortField && fields[i].size() > 2)) {
      return std::nullopt;
    }
  }
  const auto outOfRange = [&](std::string_view field) {
    return Expected<ClipOffset>(Error{fmt::format("parsing time {}: {} out of range", quoted(value), field)});
  };

  int micro = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    micro = micro * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;
  ClipOffset offset;
  offset.microsecond = micro;
  if (fields.size() == 1) {
    const std::optional<std::int64_t> seconds = digitValue(fields[0], kMaxSeconds);
    if (!seconds) {
      return outOfRange("second");
    }
    offset.hour = *seconds / 3600;
    offset.minute = static_cast<int>(*seconds / 60 % 60);
    offset.second = static_cast<int>(*seconds % 60);
    if (!fitsInNanoseconds(offset)) {
      return outOfRange("second");
    }
    return Expected<ClipOffset>(offset);
  }
  const std::size_t m = fields.size() - 2;
  if (fields.size() == 3) {
    const std::optional<std::int64_t> hours = digitValue(fields[0], kMaxClipOffsetHours);
    if (!hours) {
      return outOfRange("hour");
    }
    offset.hour = *hours;
  }
  offset.minute = static_cast<int>(*digitValue(fields[m], 99));
  offset.second = static_cast<int>(*digitValue(fields[m + 1], 99));
  if (offset.minute > 59) {
    return outOfRange("minute");
  }
  if (offset.second > 59) {
    return outOfRange("second");
  }
  if (!fitsInNanoseconds(offset)) {
    return outOfRange("hour");
  }
  return Expected<ClipOffset>(offset);
}

// Whether a text the parser took is in the six-digit form ffmpeg has always
// been given as written: [H:]M:S.ffffff.
bool isSixDigitForm(std::string_view text) {
  const std::size_t point = text.find('.');
  return point != std::string_view::npos && text.size() - point == 7 &&
         text.substr(0, point).find(':') != std::string_view::npos;
}

// The two- and three-field forms with exactly six fraction digits, with the
// messages their refusals have always had.
Expected<ClipOffset> parseSixDigitForm(std::string_view value) {
  std::string_view rest = value;
  const bool withHours = hasHoursField(value);
  const std::string_view pattern = withHours ? kHoursPattern : kMinutesPattern;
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

}  // namespace

Expected<ClipOffset> parseClipOffset(std::string_view value) {
  std::optional<Expected<ClipOffset>> written = parseWrittenForm(value);
  Expected<ClipOffset> parsed = written ? std::move(*written) : parseSixDigitForm(value);
  if (!parsed) {
    parsed.error().because(kBadOffset);
  }
  return parsed;
}

std::string seekText(std::string_view text, const ClipOffset& offset) {
  constexpr std::size_t kMostHourDigits = 4;
  if (isSixDigitForm(text) && (!hasHoursField(text) || text.find(':') <= kMostHourDigits)) {
    return std::string(text);
  }
  return fmt::format("{}.{:06}", offset.wholeSeconds(), offset.microsecond);
}

}  // namespace virove::inline clip
