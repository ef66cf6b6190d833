#pragma once

#include <cstdint>
#include <string_view>

#include "support/error.h"

namespace virove {

// A position in the input video written minutes:seconds.microseconds
// (1:35.500000), read with the time pattern "4:5.000000": one or two digits of
// minutes and of seconds, each 0 to 59, a point and exactly six digits.
struct ClipOffset {
  int minute = 0;
  int second = 0;
  int microsecond = 0;

  std::int64_t nanoseconds() const {
    return (std::int64_t{minute} * 60 + second) * 1'000'000'000 + std::int64_t{microsecond} * 1000;
  }
};

WithError<ClipOffset> parseClipOffset(std::string_view value);

}  // namespace virove
