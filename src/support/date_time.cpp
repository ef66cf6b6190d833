/*
 * Turns a date and time written as text into the instants it can stand for. parseWrittenTime moves
 * one cursor over the text from left to right, checks the shape of date and time before their
 * ranges, and fills a WrittenTime. instantsOf then takes the wall time in seconds from wallSeconds
 * and subtracts the written offset or, with none written, tries the offsets the local zone has
 * around that time.
 */
#include "support/date_time.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/ascii.h"

namespace virove::inline support {
namespace {

// A reader over the text that remembers where it is.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  bool atEnd() const { return pos == text.size(); }
  bool take(char wanted) {
    if (pos < text.size() && text[pos] == wanted) {
      ++pos;
      return true;
    }
    return false;
  }
  // Exactly `count` digits.
  std::optional<int> digits(std::size_t count) {
    // Checked before any character is read; a refusal here or at a non-digit leaves pos where it
    // was.
    if (pos + count > text.size()) {
      return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!isAsciiDigit(text[pos + i])) {
        return std::nullopt;
      }
      value = value * 10 + (text[pos + i] - '0');
    }
    pos += count;
    return value;
  }
};

}  // namespace

bool looksLikeDateTime(std::string_view text) {
  return text.size() >= 5 && std::all_of(text.begin(), text.begin() + 4, isAsciiDigit) && text[4] == '-';
}

Expected<WrittenTime> parseWrittenTime(std::string_view text) {
  const auto refuse = [&](std::string_view what) {
    return Error{fmt::format("\"{}\" is no date and time (YYYY-MM-DD hh:mm:ss[.fraction][Z|+hh:mm]): {}", text, what)}
        .because(kBadDateTime);
  };
  Cursor in{text};
  WrittenTime out;
  const std::optional<int> year = in.digits(4);
  std::optional<int> month;
  std::optional<int> day;
  // Each part is read only when the one before it matched, so the month and day are set once this
  // check is passed.
  if (!year || !in.take('-') || !(month = in.digits(2)) || !in.take('-') || !(day = in.digits(2))) {
    return refuse("the date is not YYYY-MM-DD");
  }
  // A failed take() does not move the cursor, so the space is tried at the same place as the "T".
  if (!in.take('T') && !in.take(' ')) {
    return refuse("the date is not followed by \"T\" or a space and a time");
  }
  std::optional<int> hour;
  std::optional<int> minute;
  std::optional<int> second;
  if (!(hour = in.digits(2)) || !in.take(':') || !(minute = in.digits(2)) || !in.take(':') ||
      !(second = in.digits(2))) {
    return refuse("the time is not hh:mm:ss");
  }
  if (*year < 1) {
    return refuse("year 0000");
  }
  if (*month < 1 || *month > 12) {
    return refuse(fmt::format("month {:02}", *month));
  }
  // The month has to be known to lie in 1 to 12 before daysInMonth is asked about it.
  if (*day < 1 || *day > daysInMonth(*year, *month)) {
    return refuse(fmt::format("day {:02} of {:04}-{:02}", *day, *year, *month));
  }
  if (*hour > 23 || *minute > 59 || *second > 59) {
    return refuse(fmt::format("time {:02}:{:02}:{:02}", *hour, *minute, *second));
  }
  out.year = *year;
  out.month = *month;
  out.day = *day;
  out.hour = *hour;
  out.minute = *minute;
  out.second = *second;
  if (in.take('.')) {
    std::size_t count = 0;
    // The first fraction digit counts for 100,000,000 ns and each later one for a tenth of that:
    // ".25" gives 200,000,000 + 50,000,000. After nine digits the scale is 0, and a tenth is
    // refused before it is used.
    std::int32_t scale = 100'000'000;
    while (!in.atEnd() && isAsciiDigit(in.text[in.pos])) {
      if (++count > 9) {
        return refuse("more than nine fraction digits");
      }
      out.nanosecond += static_cast<std::int32_t>(in.text[in.pos] - '0') * scale;
      scale /= 10;
      ++in.pos;
    }
    if (count == 0) {
      return refuse("no digits after the point");
    }
  }
  if (in.take('Z')) {
    // Zero is not the same as unset: it fixes the time to UTC, while an empty offset means the
    // local zone.
    out.offsetSeconds = 0;
  } else if (!in.atEnd() && (in.text[in.pos] == '+' || in.text[in.pos] == '-')) {
    const bool west = in.text[in.pos] == '-';
    ++in.pos;
    const std::optional<int> hours = in.digits(2);
    // Stands when the text ends after the hours, so "+02" gives 7200 seconds; "+0530" gives 5 *
    // 3600 + 30 * 60 = 19800.
    std::optional<int> minutes = 0;
    if (hours && !in.atEnd()) {
      const bool colon = in.take(':');
      minutes = in.digits(2);
      if (!minutes && !colon) {
        minutes = std::nullopt;
      }
    }
    if (!hours || !minutes || *hours > 23 || *minutes > 59) {
      return refuse("the zone is not Z, +hh:mm, +hhmm or +hh");
    }
    out.offsetSeconds = (std::int64_t{*hours} * 3600 + *minutes * 60) * (west ? -1 : 1);
  }
  if (!in.atEnd()) {
    return refuse(fmt::format("\"{}\" after the time", text.substr(in.pos)));
  }
  return out;
}

// Fraction and offset are left out; the caller applies them. 1970-01-02 01:00:00 gives 86400 +
// 3600 = 90000.
std::int64_t wallSeconds(const WrittenTime& written) {
  return daysFromCivil(written.year, written.month, written.day) * 86400 + written.hour * 3600 +
         written.minute * 60 + written.second;
}

std::vector<TimeValue> instantsOf(const WrittenTime& written) {
  const std::int64_t wall = wallSeconds(written);
  if (written.offsetSeconds) {
    const Zone zone = *written.offsetSeconds == 0 ? Zone::utc() : Zone::fixed("", *written.offsetSeconds);
    // An offset east of UTC is ahead of it and so is subtracted: 14:32:10+02:00 is 12:32:10 UTC.
    return {TimeValue::fromUnix(wall - *written.offsetSeconds, written.nanosecond, zone)};
  }
  // The local zone's offset changes at most once a day: the offsets in force
  // a day either side include every one that can show this wall time.
  std::vector<std::int64_t> found;
  for (const std::int64_t probe : {wall - 86400, wall, wall + 86400}) {
    const std::int64_t offset = localOffsetAt(probe);
    const std::int64_t instant = wall - offset;
    // An offset counts only if it is in force at the instant it leads to. When clocks go back from
    // +2 h to +1 h, both candidates for a repeated time pass; when they go forward over it,
    // neither does. Probes that share an offset give the same instant, which is kept once.
    if (localOffsetAt(instant) == offset && std::find(found.begin(), found.end(), instant) == found.end()) {
      found.push_back(instant);
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<TimeValue> instants;
  for (const std::int64_t instant : found) {
    instants.push_back(TimeValue::fromUnix(instant, written.nanosecond, Zone::local()));
  }
  return instants;
}

}  // namespace virove::inline support
