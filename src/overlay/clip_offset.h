#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace virove {

// A position in the input video. Two forms are read:
//   minutes:seconds.microseconds        (1:35.500000), the time pattern "4:5.000000"
//   hours:minutes:seconds.microseconds  (1:02:03.000000), the pattern "H:4:5.000000"
// Minutes and seconds are one or two digits, each 0 to 59; the fraction is a
// point and exactly six digits. Hours are any number of decimal digits, as
// long as the whole offset stays within a signed 64-bit count of nanoseconds.
// A text is read in the hours form when it holds two or more colons before
// its first point; every other text is read, and refused, as the two-field
// form always was.
struct ClipOffset {
  std::int64_t hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;

  // The parser only yields offsets for which these cannot overflow.
  std::int64_t wholeSeconds() const { return hour * 3600 + std::int64_t{minute} * 60 + second; }
  std::int64_t nanoseconds() const {
    return wholeSeconds() * 1'000'000'000 + std::int64_t{microsecond} * 1000;
  }
};

// The largest hour count an offset may carry (with 0:00.000000 after it).
inline constexpr std::int64_t kMaxClipOffsetHours =
    std::numeric_limits<std::int64_t>::max() / (std::int64_t{3600} * 1'000'000'000);

Expected<ClipOffset> parseClipOffset(std::string_view value);

// The -ss text ffmpeg is given for an offset written as `text`: the text
// itself, which ffmpeg reads in both forms, except for hour fields of more
// than four digits, which ffmpeg refuses; those are given as seconds with six
// fraction digits (3605.000000).
std::string seekText(std::string_view text, const ClipOffset& offset);

}  // namespace virove
