#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "support/expected.h"

namespace virove::inline clip {

// A position in the input video, read in the forms people write (and ffmpeg
// reads): seconds (90, 90.5), minutes:seconds (1:30, 1:30.25) and
// hours:minutes:seconds (1:02:03, 1:02:03.125), each with an optional point
// and one to nine fraction digits, kept to the microsecond as ffmpeg keeps
// them. Seconds alone and hours are any number of digits; minutes and seconds
// after them are one or two digits, each 0 to 59. The whole offset stays
// within a signed 64-bit count of nanoseconds.
//
// A text of none of these forms is refused with the messages of the strict
// six-digit forms this reader started with, "4:5.000000" and "H:4:5.000000":
// it is read in the hours form when it holds two or more colons before its
// first point, otherwise in the two-field form.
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

// Why a text is no offset: every refusal of parseClipOffset has this cause.
inline constexpr ErrorCause kBadOffset{"no offset"};

Expected<ClipOffset> parseClipOffset(std::string_view value);

// An offset as a request wrote it, read once where the request is taken (the
// options, a list row): the text for the lines that show it as written, and
// the position, or why it is none, for the steps that use it. A text that is
// no offset fails only the step that needs the position, as it always has.
class CutOffset {
 public:
  // Reads `text` (implicit: a job's offsets are set from the texts given).
  CutOffset(std::string text = {}) : text_(std::move(text)), value_(parseClipOffset(text_)) {}
  CutOffset(const char* text) : CutOffset(std::string(text)) {}
  // A text already read as `value`.
  CutOffset(std::string text, const ClipOffset& value) : text_(std::move(text)), value_(value) {}

  const std::string& text() const { return text_; }
  const Expected<ClipOffset>& value() const { return value_; }

 private:
  std::string text_;
  Expected<ClipOffset> value_;
};

// The -ss text ffmpeg is given for an offset written as `text`. A text in a
// six-digit form ([H:]M:S.ffffff) is given as written, which ffmpeg reads,
// except for hour fields of more than four digits, which ffmpeg refuses. Every
// other text is given as seconds with six fraction digits (90 and 1:30 both
// as 90.000000, 1:02:03.1234567 as 3723.123456).
std::string seekText(std::string_view text, const ClipOffset& offset);

}  // namespace virove::inline clip
