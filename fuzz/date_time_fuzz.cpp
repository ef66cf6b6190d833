// Dates and times as written off a clock.
// - The reader accepts exactly what a reference written from the grammar
//   accepts: YYYY-MM-DD, "T" or a space, hh:mm:ss, an optional fraction of one
//   to nine digits, an optional zone (Z, ±hh:mm, ±hhmm, ±hh); a real date of
//   the years 1 to 9999 and a time in range. Its fields and zone are the
//   reference's.
// - Whatever it accepts is also taken for a date and time, and a zoned one
//   stands for exactly one instant: the reference's, from std::chrono.
// - A refusal names the text it refuses.
#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "support/date_time.h"

using namespace virove;

namespace {

struct Reference {
  std::int64_t year;
  int month, day, hour, minute, second;
  std::int32_t nanos;
  std::optional<std::int64_t> offset;
};

std::optional<Reference> reference(const std::string& text) {
  static const std::regex kGrammar(
      R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|([+-])(\d{2})(?::?(\d{2}))?)?$)");
  std::smatch m;
  if (!std::regex_match(text, m, kGrammar)) {
    return std::nullopt;
  }
  Reference r{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
              std::stoi(m[6]), 0, std::nullopt};
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(r.year)},
                                         std::chrono::month{static_cast<unsigned>(r.month)},
                                         std::chrono::day{static_cast<unsigned>(r.day)}};
  if (r.year < 1 || !date.ok() || r.hour > 23 || r.minute > 59 || r.second > 59) {
    return std::nullopt;
  }
  if (m[7].matched) {
    r.nanos = std::stoi((m[7].str() + "000000000").substr(0, 9));
  }
  if (m[8].matched) {
    if (m[8].str() == "Z") {
      r.offset = 0;
    } else {
      const int hours = std::stoi(m[10]);
      const int minutes = m[11].matched ? std::stoi(m[11]) : 0;
      if (hours > 23 || minutes > 59) {
        return std::nullopt;
      }
      r.offset = (hours * 3600 + minutes * 60) * (m[9].str() == "-" ? -1 : 1);
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64) {
    return 0;  // longer than any date and time; the reader refuses it at its first fault
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Expected<WrittenTime> read = parseWrittenTime(text);
  const std::optional<Reference> expected = reference(text);
  FUZZ_CHECK(read.has_value() == expected.has_value(), fuzz::shown(text));
  if (!read) {
    FUZZ_CHECK(read.error().message.find(text) != std::string::npos, read.error().message);
    FUZZ_CHECK(read.error().causedBy(kBadDateTime), read.error().message);
    return 0;
  }
  FUZZ_CHECK(looksLikeDateTime(text), fuzz::shown(text));
  FUZZ_CHECK(read->year == expected->year && read->month == expected->month && read->day == expected->day &&
                 read->hour == expected->hour && read->minute == expected->minute &&
                 read->second == expected->second && read->nanosecond == expected->nanos &&
                 read->offsetSeconds == expected->offset,
             fuzz::shown(text));
  if (expected->offset) {
    const std::vector<TimeValue> instants = instantsOf(*read);
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(expected->year)},
                                           std::chrono::month{static_cast<unsigned>(expected->month)},
                                           std::chrono::day{static_cast<unsigned>(expected->day)}};
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    const std::int64_t seconds = days * 86400 + expected->hour * 3600 + expected->minute * 60 + expected->second -
                                 *expected->offset;
    FUZZ_CHECK(instants.size() == 1 && instants[0].unixSeconds() == seconds &&
                   instants[0].nanoseconds() == expected->nanos,
               fuzz::shown(text));
  }
  return 0;
}
