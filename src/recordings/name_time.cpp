/*
 * Finds a date and time written in a recording's file name. digitRuns splits the name into runs of
 * digits and notes the single character between neighbours; startingAt then matches the lengths
 * and separators of the runs from one position against the accepted layouts. writtenTimeInName
 * tries each position from the left and takes the first that gives a real date and time.
 * timeFromName turns those fields into an instant.
 */
#include "recordings/name_time.h"

#include <vector>

#include "support/ascii.h"

namespace virove::inline recordings {
namespace {

// A maximal run of digits in the name, and the one character after it (0 at
// the end of the name, or when more than one character separates it from the
// next run).
struct DigitRun {
  std::string_view digits;
  char separator = 0;
};

std::vector<DigitRun> digitRuns(std::string_view name) {
  std::vector<DigitRun> runs;
  std::size_t pos = 0;
  while (pos < name.size()) {
    if (!isAsciiDigit(name[pos])) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < name.size() && isAsciiDigit(name[pos])) {
      ++pos;
    }
    DigitRun run{name.substr(start, pos - start)};
    // Two characters between runs, as in "12--34", leave the separator 0, which oneOf refuses.
    if (pos + 1 < name.size() && isAsciiDigit(name[pos + 1])) {
      run.separator = name[pos];
    }
    runs.push_back(run);
  }
  return runs;
}

// Does not check for overflow or for other characters; the callers pass at most four digits.
int number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
  }
  return value;
}

bool oneOf(char c, std::string_view set) { return c != 0 && set.find(c) != std::string_view::npos; }

constexpr std::string_view kDateSeparators = "-_.";
constexpr std::string_view kTimeSeparators = "-_.:";
constexpr std::string_view kBetween = "_-.T ";

// The fields as written, if they make a real date and time.
std::optional<WrittenTime> written(int year, std::string_view month, std::string_view day, std::string_view hour,
                                   std::string_view minute, std::string_view second) {
  WrittenTime out;
  out.year = year;
  out.month = number(month);
  out.day = number(day);
  out.hour = number(hour);
  out.minute = number(minute);
  out.second = number(second);
  // The month is checked before daysInMonth is called with it. February 29 passes only in a leap
  // year, and a second of 60 is refused.
  if (year < 1970 || year > 2099 || out.month < 1 || out.month > 12 || out.day < 1 ||
      out.day > daysInMonth(out.year, out.month) || out.hour > 23 || out.minute > 59 || out.second > 59) {
    return std::nullopt;
  }
  return out;
}

// The forms that start at run `at`.
std::optional<WrittenTime> startingAt(const std::vector<DigitRun>& runs, std::size_t at) {
  // Gives 0 past the last run, which no layout accepts. `separator` has no such bound, so a
  // condition has to test size(i) before separator(i).
  const auto size = [&](std::size_t i) { return i < runs.size() ? runs[i].digits.size() : 0; };
  const auto separator = [&](std::size_t i) { return runs[i].separator; };
  const std::string_view first = runs[at].digits;
  // Lengths have to match exactly: "20240131235959" is read here, a run of 15 digits is not.
  if (first.size() == 14) {
    return written(number(first.substr(0, 4)), first.substr(4, 2), first.substr(6, 2), first.substr(8, 2),
                   first.substr(10, 2), first.substr(12, 2));
  }
  if (first.size() == 8 && oneOf(separator(at), kBetween) && size(at + 1) == 6) {
    const std::string_view time = runs[at + 1].digits;
    return written(number(first.substr(0, 4)), first.substr(4, 2), first.substr(6, 2), time.substr(0, 2),
                   time.substr(2, 2), time.substr(4, 2));
  }
  if (first.size() == 6 && oneOf(separator(at), "_-") && size(at + 1) == 6) {
    const std::string_view time = runs[at + 1].digits;
    // A two-digit year is taken as 20xx: "240131_235959" is in 2024.
    return written(2000 + number(first.substr(0, 2)), first.substr(2, 2), first.substr(4, 2), time.substr(0, 2),
                   time.substr(2, 2), time.substr(4, 2));
  }
  if (first.size() != 4 || !oneOf(separator(at), kDateSeparators)) {
    return std::nullopt;
  }
  const int year = number(first);
  // As in "2024-0131-235959", with the same separator in both places.
  if (size(at + 1) == 4 && separator(at + 1) == separator(at) && size(at + 2) == 6) {
    const std::string_view monthDay = runs[at + 1].digits;
    const std::string_view time = runs[at + 2].digits;
    return written(year, monthDay.substr(0, 2), monthDay.substr(2, 2), time.substr(0, 2), time.substr(2, 2),
                   time.substr(4, 2));
  }
  // The two separators within the date must be equal, while the one before the time may differ:
  // "2024-01-31_235959".
  if (size(at + 1) != 2 || separator(at + 1) != separator(at) || size(at + 2) != 2 ||
      !oneOf(separator(at + 2), kBetween)) {
    return std::nullopt;
  }
  const std::string_view month = runs[at + 1].digits;
  const std::string_view day = runs[at + 2].digits;
  if (size(at + 3) == 6) {
    const std::string_view time = runs[at + 3].digits;
    return written(year, month, day, time.substr(0, 2), time.substr(2, 2), time.substr(4, 2));
  }
  // As in "2024-01-31T23.59.59"; a mixed "23-59.59" is refused.
  if (size(at + 3) == 2 && oneOf(separator(at + 3), kTimeSeparators) && size(at + 4) == 2 &&
      separator(at + 4) == separator(at + 3) && size(at + 5) == 2) {
    return written(year, month, day, runs[at + 3].digits, runs[at + 4].digits, runs[at + 5].digits);
  }
  return std::nullopt;
}

}  // namespace

std::optional<WrittenTime> writtenTimeInName(std::string_view name) {
  const std::vector<DigitRun> runs = digitRuns(name);
  // In "CAM12_20240131_235959" the run "12" fits no layout and is passed over, and the next run
  // gives the time. A run that fits a layout but makes no real date is passed over too.
  for (std::size_t at = 0; at < runs.size(); ++at) {
    if (std::optional<WrittenTime> found = startingAt(runs, at)) {
      return found;
    }
  }
  return std::nullopt;
}

std::optional<TimeValue> timeFromName(std::string_view name) {
  const std::optional<WrittenTime> found = writtenTimeInName(name);
  if (!found) {
    return std::nullopt;
  }
  const std::vector<TimeValue> instants = instantsOf(*found);
  // Fields that stand for no instant count as no time found; when there are several, the first is
  // taken.
  if (instants.empty()) {
    return std::nullopt;
  }
  return instants.front();
}

}  // namespace virove::inline recordings
