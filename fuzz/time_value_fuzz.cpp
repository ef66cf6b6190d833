// The RFC 3339 reader and the time-value text.
// - The reader accepts exactly what a reference written from the grammar
//   accepts (date and time fields in range, day within its month, fraction of
//   any length, Z or ±hh:mm), with the same instant and offset; a value read
//   and written back with all nine fraction digits reads the same again.
// - For instants and offsets from the input, the text form and the RFC 3339
//   form show the civil fields a reference calendar computes.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "fuzz_check.h"
#include "support/time_value.h"

using namespace virove;

namespace {

// What the reference read: seconds since 1970 in UTC with the offset already taken off,
// nanoseconds from 0 to 999,999,999, and the offset in seconds, positive east of UTC.
struct Expected {
  std::int64_t seconds;
  std::int32_t nanos;
  std::int64_t offset;
};

std::optional<Expected> reference(const std::string& text) {
  // YYYY-MM-DDThh:mm:ss
  static constexpr char kShape[] = "dddd-dd-ddTdd:dd:dd";
  // Nineteen characters of date and time and at least a Z. This also makes text[19] below a valid
  // read.
  if (text.size() < 20) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < 19; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the shape asks for a digit, any other character for itself. After the loop every
    // field is known to be digits, so std::stoi cannot throw in field.
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
      return std::nullopt;
    }
  }
  const auto field = [&](std::size_t at, std::size_t length) {
    return std::stoi(text.substr(at, length));
  };
  const std::chrono::year_month_day date{std::chrono::year{field(0, 4)},
                                         std::chrono::month{static_cast<unsigned>(field(5, 2))},
                                         std::chrono::day{static_cast<unsigned>(field(8, 2))}};
  const int hour = field(11, 2);
  const int minute = field(14, 2);
  const int second = field(17, 2);
  // date.ok() knows the month lengths and leap years, so 2023-02-29 is refused and 2024-02-29 is
  // not. Second 60 is refused as well.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (text[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      ++pos;
    }
    if (pos == start) {
      return std::nullopt;
    }
    // Padded and then cut to nine digits: ".5" gives 500000000, and digits past the ninth are
    // dropped without rounding. The cut also keeps the value within an int however long the
    // fraction is.
    const std::string digits = (text.substr(start, pos - start) + "000000000").substr(0, 9);
    nanos = std::stoi(digits);
  }
  std::int64_t offset = 0;
  // All that is left must be the zone, so trailing text is refused here, as is a lower-case z.
  const std::string zone = text.substr(pos);
  if (zone != "Z") {
    // The size is tested first so that the indexed reads after it stay inside the text.
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
      return std::nullopt;
    }
    for (const std::size_t i : {1, 2, 4, 5}) {
      if (zone[i] < '0' || zone[i] > '9') {
        return std::nullopt;
      }
    }
    const int offsetHours = std::stoi(zone.substr(1, 2));
    const int offsetMinutes = std::stoi(zone.substr(4, 2));
    if (offsetHours > 23 || offsetMinutes > 59) {
      return std::nullopt;
    }
    // The sign covers hours and minutes together: -05:30 is -(18000 + 1800) = -19800.
    offset = (offsetHours * 3600 + offsetMinutes * 60) * (zone[0] == '-' ? -1 : 1);
  }
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // The fields are local time, so the offset is subtracted: 00:30 at +01:00 on 1 January is 23:30
  // UTC on 31 December.
  return Expected{days * 86400 + hour * 3600 + minute * 60 + second - offset, nanos, offset};
}

// Writes all nine fraction digits so that nothing is lost on the way back. A zero offset is
// written as Z, even if it was read as +00:00, and reads again as offset 0. Offsets are written to
// the minute, which is all the reader can produce.
std::string fullRfc3339(const TimeValue& value) {
  const CivilTime c = value.civil();
  std::string zone = "Z";
  if (c.offsetSeconds != 0) {
    const std::int64_t magnitude = c.offsetSeconds < 0 ? -c.offsetSeconds : c.offsetSeconds;
    zone = fmt::format("{}{:02}:{:02}", c.offsetSeconds < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}{}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second, c.nanosecond, zone);
}

void checkReader(const std::string& text) {
  const auto parsed = parseRfc3339(text);
  const auto expected = reference(text);
  FUZZ_CHECK(parsed.has_value() == expected.has_value(), fuzz::shown(text));
  // The check before has shown that both agree, so past this point expected holds a value too.
  if (!parsed) {
    return;
  }
  FUZZ_CHECK(parsed->unixSeconds() == expected->seconds && parsed->nanoseconds() == expected->nanos &&
                 parsed->zone().offsetSeconds() == expected->offset,
             fuzz::shown(text));
  const std::string written = fullRfc3339(*parsed);
  const auto again = parseRfc3339(written);
  FUZZ_CHECK(again && again->sameInstant(*parsed) && again->zone().offsetSeconds() == expected->offset,
             written);
}

// Civil fields from days since 1970 by stepping whole 400-year cycles, then
// years, then months: slow, but plainly right.
void checkText(std::int64_t seconds, std::int32_t nanos, std::int64_t offset) {
  const TimeValue value = TimeValue::fromUnix(seconds, nanos, Zone::fixed("TZ", offset));
  const std::string text = value.text();  // any instant, any offset: no undefined behaviour
  const std::string rfc = value.rfc3339Seconds();
  // Both renderings above have already run for any input; only the comparison is limited. The
  // bounds keep seconds + offset from overflowing and the year within about 35,000 of 1970.
  if (seconds > (std::int64_t{1} << 40) || seconds < -(std::int64_t{1} << 40) || offset > (1 << 30) ||
      offset < -(1 << 30)) {
    return;
  }
  std::int64_t local = seconds + offset;
  std::int64_t days = local / 86400;
  std::int64_t secondOfDay = local % 86400;
  // Division rounds toward zero, so times before 1970 need a step back: local -1 gives day 0 and
  // second -1, corrected to day -1 and second 86399.
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  std::int64_t year = 1970;
  // 146097 is the number of days in 400 Gregorian years. A negative remainder may be left, and the
  // loop below then goes back year by year: day -1 becomes day 364 of 1969.
  const std::int64_t cycles = days / 146097;
  year += cycles * 400;
  days -= cycles * 146097;
  const auto leap = [](std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  while (days < 0) {
    --year;
    days += leap(year) ? 366 : 365;
  }
  while (days >= (leap(year) ? 366 : 365)) {
    days -= leap(year) ? 366 : 365;
    ++year;
  }
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  // Months count from 0 here, so 1 is February, and days ends as the zero-based day in the month;
  // both get 1 added when written.
  while (days >= kMonthDays[month] + (month == 1 && leap(year) ? 1 : 0)) {
    days -= kMonthDays[month] + (month == 1 && leap(year) ? 1 : 0);
    ++month;
  }
  const std::string yearText =
      year < 0 ? fmt::format("-{:04}", -year) : fmt::format("{:04}", year);
  const std::string date = fmt::format("{}-{:02}-{:02}", yearText, month + 1, days + 1);
  const std::string clock =
      fmt::format("{:02}:{:02}:{:02}", secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  // Only the start is compared, as the fraction and the zone follow the clock.
  FUZZ_CHECK(text.starts_with(date + " " + clock), text + " vs " + date + " " + clock);
  FUZZ_CHECK(rfc.starts_with(date + "T" + clock), rfc + " vs " + date + "T" + clock);
  FUZZ_CHECK(text.ends_with(" TZ"), text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkReader(text);
  // Eight bytes of seconds, four of nanoseconds and eight of offset.
  if (size >= 20) {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
    std::int64_t offset = 0;
    std::memcpy(&seconds, data, 8);
    std::memcpy(&nanos, data + 8, 4);
    std::memcpy(&offset, data + 12, 8);
    // Taken as unsigned first so that the remainder is never negative: -1 becomes 4294967295 and
    // then 294967295.
    nanos = static_cast<std::int32_t>(static_cast<std::uint32_t>(nanos) % 1'000'000'000u);
    checkText(seconds, nanos, offset);
  }
  return 0;
}
