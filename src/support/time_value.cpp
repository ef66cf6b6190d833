/*
 * Turns instants, held as Unix seconds plus nanoseconds and a zone, into calendar fields and text,
 * and parses RFC 3339 text back into instants. Both printers go through civil(), which finds the
 * offset (fixed, or looked up for that instant in the host's zone), adds it and converts the day
 * count to a date. Parsing runs the other way: daysFromCivil() turns the date into days and the
 * written offset is subtracted to reach UTC. Values are immutable, so in() and plusSeconds()
 * return new ones.
 */
#include "support/time_value.h"

#include <ctime>
#include <limits>
#include <mutex>

#include <fmt/format.h>

namespace virove::inline support {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Instants beyond this are looked up in the local zone at this bound: the C
// library's broken-down time cannot hold their year.
constexpr std::int64_t kLocalLookupLimit = 60'000'000'000'000'000;

// Splits seconds into whole days (rounded down) and the second of that day.
struct DaySplit {
  std::int64_t days;
  std::int64_t secondOfDay;
};

// C++ division rounds toward zero, so a negative remainder is moved up by one day. For -1 the
// quotient 0 and rest -1 become day -1, second 86399.
DaySplit splitDays(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    --days;
    rest += kSecondsPerDay;
  }
  return {days, rest};
}

struct Date {
  std::int64_t year;
  int month;
  int day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
Date civilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

struct LocalZoneInfo {
  std::int64_t offsetSeconds;
  std::string name;
};

LocalZoneInfo lookupLocal(std::int64_t unixSeconds) {
  static std::once_flag tzsetOnce;
  // localtime_r is not required to read TZ itself, so tzset has to come first; once per process is
  // enough.
  std::call_once(tzsetOnce, [] { tzset(); });
  std::int64_t probe = unixSeconds;
  // Only the lookup is clamped; the caller still computes the date from the real instant. The
  // bound is about 1.9 billion years, which fits the int that holds the year in std::tm.
  if (probe > kLocalLookupLimit) {
    probe = kLocalLookupLimit;
  } else if (probe < -kLocalLookupLimit) {
    probe = -kLocalLookupLimit;
  }
  const auto asTimeT = static_cast<std::time_t>(probe);
  std::tm broken{};
  if (localtime_r(&asTimeT, &broken) == nullptr) {
    return {0, "UTC"};
  }
  return {broken.tm_gmtoff, broken.tm_zone != nullptr ? broken.tm_zone : ""};
}

// The sign is written outside the padded field so that the width counts digits only: -5 becomes
// -0005.
std::string paddedYear(std::int64_t year) {
  if (year < 0) {
    // Negate in unsigned arithmetic: defined for every value.
    return fmt::format("-{:04}", 0 - static_cast<std::uint64_t>(year));
  }
  return fmt::format("{:04}", year);
}

std::string fraction(std::int32_t nanos) {
  if (nanos == 0) {
    return "";
  }
  std::string digits = fmt::format("{:09}", nanos);
  // The value is not zero here, so a nonzero digit is always found. 1000 is padded to 000001000
  // and ends as .000001.
  digits.erase(digits.find_last_not_of('0') + 1);
  return "." + digits;
}

// Negating in unsigned arithmetic also covers the smallest 64-bit value, which has no positive
// signed counterpart.
std::uint64_t magnitude(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Reads exactly `count` ASCII digits. `pos` and `out` change only on success; the callers here ask
// for at most four digits, so the int cannot overflow.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > text.size()) {
    return false;
  }
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  pos += count;
  out = value;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char wanted) {
  if (pos < text.size() && text[pos] == wanted) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

// Inverse of civilFromDays, with the same March-based years. 1970-01-01 becomes year 1969, era 4,
// yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 is 0. The fields are not checked
// here.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool isLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table; parseRfc3339 checks it before calling.
int daysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

Zone Zone::utc() { return Zone("UTC", 0, false); }

Zone Zone::fixed(std::string name, std::int64_t offsetSeconds) {
  return Zone(std::move(name), offsetSeconds, false);
}

Zone Zone::local() { return Zone("Local", 0, true); }

std::optional<Zone> Zone::fixedHours(std::string name, std::int64_t hours) {
  std::int64_t seconds = 0;
  if (__builtin_mul_overflow(hours, std::int64_t{3600}, &seconds)) {
    return std::nullopt;
  }
  return fixed(std::move(name), seconds);
}

TimeValue::TimeValue() : TimeValue(kZeroUnixSeconds, 0, Zone::utc()) {}

TimeValue TimeValue::fromUnix(std::int64_t seconds, std::int32_t nanoseconds, Zone zone) {
  return TimeValue(seconds, nanoseconds, std::move(zone));
}

TimeValue TimeValue::in(Zone zone) const { return TimeValue(seconds_, nanos_, std::move(zone)); }

TimeValue TimeValue::plusSeconds(std::int64_t seconds) const {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(seconds_, seconds, &sum)) {
    // Overflow can only happen in the direction of the added amount, so its sign picks the end.
    // The nanoseconds are kept.
    sum = seconds > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return TimeValue(sum, nanos_, zone_);
}

CivilTime TimeValue::civil() const {
  CivilTime out;
  if (zone_.isLocal()) {
    LocalZoneInfo info = lookupLocal(seconds_);
    out.offsetSeconds = info.offsetSeconds;
    out.zoneName = std::move(info.name);
  } else {
    out.offsetSeconds = zone_.offsetSeconds();
    out.zoneName = zone_.name();
  }
  // Instant and offset are split into days separately so that their sum
  // cannot overflow.
  const DaySplit instant = splitDays(seconds_);
  const DaySplit offset = splitDays(out.offsetSeconds);
  std::int64_t days = instant.days + offset.days;
  std::int64_t secondsIntoDay = instant.secondOfDay + offset.secondOfDay;
  // Both parts are below one day, so a single carry is enough. Instant -1 at offset 3600 gives
  // 86399 + 3600 = 89999, which becomes day 0, second 3599: 00:59:59.
  if (secondsIntoDay >= kSecondsPerDay) {
    ++days;
    secondsIntoDay -= kSecondsPerDay;
  }
  const auto secondOfDay = static_cast<int>(secondsIntoDay);
  const Date date = civilFromDays(days);
  out.year = date.year;
  out.month = date.month;
  out.day = date.day;
  out.hour = secondOfDay / 3600;
  out.minute = secondOfDay / 60 % 60;
  out.second = secondOfDay % 60;
  out.nanosecond = nanos_;
  return out;
}

std::string TimeValue::text() const {
  const CivilTime c = civil();
  // The sign is printed separately, so hours and minutes come from the magnitude: -12600 prints as
  // -0330. Seconds of an offset are dropped.
  const std::uint64_t offset = magnitude(c.offsetSeconds);
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}{} {}{:02}{:02} {}", paddedYear(c.year), c.month, c.day,
                     c.hour, c.minute, c.second, fraction(c.nanosecond), c.offsetSeconds < 0 ? '-' : '+',
                     offset / 3600, offset % 3600 / 60, c.zoneName);
}

std::string TimeValue::rfc3339Seconds() const {
  const CivilTime c = civil();
  std::string zone = "Z";
  if (c.offsetSeconds != 0) {
    const std::uint64_t offset = magnitude(c.offsetSeconds);
    zone = fmt::format("{}{:02}:{:02}", c.offsetSeconds < 0 ? '-' : '+', offset / 3600, offset % 3600 / 60);
  }
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}{}", paddedYear(c.year), c.month, c.day, c.hour,
                     c.minute, c.second, zone);
}

std::int64_t localOffsetAt(std::int64_t unixSeconds) { return lookupLocal(unixSeconds).offsetSeconds; }

std::optional<TimeValue> parseRfc3339(std::string_view text) {
  std::size_t pos = 0;
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
      !expect(text, pos, '-') || !readDigits(text, pos, 2, day) || !expect(text, pos, 'T') ||
      !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
      !expect(text, pos, ':') || !readDigits(text, pos, 2, second)) {
    return std::nullopt;
  }
  // The month is tested before the day because daysInMonth needs it in range. A second of 60 is
  // refused, so leap seconds do not parse.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  std::int32_t nanos = 0;
  if (expect(text, pos, '.')) {
    const std::size_t start = pos;
    // The first digit is worth 100,000,000 ns, so .5 gives 500,000,000. After nine digits the
    // scale is 0 and further digits are accepted but cut off.
    std::int32_t scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      nanos += static_cast<std::int32_t>(text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) {
      return std::nullopt;
    }
  }
  std::int64_t offset = 0;
  if (expect(text, pos, 'Z')) {
    offset = 0;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool negative = text[pos] == '-';
    ++pos;
    int offsetHours = 0;
    int offsetMinutes = 0;
    if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, ':') ||
        !readDigits(text, pos, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return std::nullopt;
    }
    offset = (offsetHours * 3600 + offsetMinutes * 60) * (negative ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) {
    return std::nullopt;
  }
  // The fields are local to the written offset, so subtracting it gives UTC: 14:03:22+10:00 is
  // 04:03:22Z. With a four-digit year nothing here comes near the 64-bit limits.
  const std::int64_t wall =
      daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // +00:00 and -00:00 end up in the same zone as Z.
  const Zone zone = offset == 0 ? Zone::utc() : Zone::fixed("", offset);
  return TimeValue::fromUnix(wall - offset, nanos, zone);
}

}  // namespace virove::inline support
