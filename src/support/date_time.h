#pragma once

// Dates and times as people write them off a clock: "2019-10-05T14:32:10",
// "2019-10-05 14:32:10", with an optional fraction (".5") and zone ("Z",
// "+02:00"), and the instants they stand for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.h"
#include "support/time_value.h"

namespace virove::inline support {

struct WrittenTime {
  std::int64_t year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int32_t nanosecond = 0;
  // East of UTC, when a zone was written; none: the wall time of the host's
  // local zone (TZ), the zone ffmpeg draws a clock in.
  std::optional<std::int64_t> offsetSeconds;
};

// Why a text is no date and time: every refusal of parseWrittenTime has it.
inline constexpr ErrorCause kBadDateTime{"no date and time"};

// Whether `text` is meant as a date and time: it starts with a four-digit
// year and a hyphen, which no offset, number or clock time does.
bool looksLikeDateTime(std::string_view text);

// YYYY-MM-DD, "T" or one space, hh:mm:ss, then optionally a point and one to
// nine digits, then optionally "Z" or an offset (+hh:mm, +hhmm, +hh). Years
// 1 to 9999. The error names the text and what in it is wrong.
Expected<WrittenTime> parseWrittenTime(std::string_view text);

// The instants `written` stands for, earliest first: the one its zone gives;
// without a zone those at which the host's local zone shows that wall time:
// none in a stretch the clocks skip, two in an hour they repeat.
std::vector<TimeValue> instantsOf(const WrittenTime& written);

// The wall time of `civil` fields as if in UTC (no zone applied), in Unix
// seconds: the base instantsOf works from.
std::int64_t wallSeconds(const WrittenTime& written);

}  // namespace virove::inline support
