#pragma once

#include <optional>
#include <string_view>

#include "support/date_time.h"
#include "support/time_value.h"

namespace virove::inline recordings {

// The date and time a camera writes in a recording's name, found anywhere in
// the name: the first of these forms, read left to right, whose fields are a
// real date and time. Y M D h m s are digits; "_" below stands for one
// separator character as listed.
//
//   YYYYMMDDhhmmss          14 digits          NORM20191005143210.mp4
//   YYYYMMDD_hhmmss         _ one of _ - . T   20191005_143210, 20191005-143210,
//                           or a space         REC_20191005_143210_F.MP4
//   YYYY_MMDD_hhmmss        _ one of _ - .     2019_1005_143210_001F.MP4
//   YYYY-MM-DD_hh-mm-ss     date's two separators alike, one of - _ .;
//                           the time's alike, one of - _ . :; between them
//                           one of _ - . T or a space
//                                              2019-10-05_14-32-10,
//                                              2019-10-05 14.32.10, 2019_10_05_14_32_10
//   YYYY-MM-DD_hhmmss       the same, with the time's six digits together
//   YYMMDD_hhmmss           _ one of _ -; the year 20YY
//                                              191005_143210_001_FH.MP4
//
// Each run of digits must be exactly as long as its field: a longer run (a
// serial number, milliseconds written straight after the seconds) is no
// match. The year is 1970 to 2099, the month 01-12, the day within its month,
// hh 00-23, mm and ss 00-59. Fractions of a second and zones are not read.
std::optional<WrittenTime> writtenTimeInName(std::string_view name);

// That date and time read as a wall time of the host's local zone (TZ), the
// zone the clock is drawn in: the instant it stands for, the earlier one in
// an hour the clocks repeat; none when the name holds no date and time or the
// clocks skip that time.
std::optional<TimeValue> timeFromName(std::string_view name);

}  // namespace virove::inline recordings
