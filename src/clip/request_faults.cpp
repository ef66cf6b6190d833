/*
 * Puts what is wrong with a clip request into words. The checks return a message, or nothing when
 * they find no fault or cannot tell. Ranges are split between two of them: one compares offsets,
 * the other takes dates and times and stays silent when neither cut point is one. The flag for a
 * list row changes the wording and, for sizes, also what is refused.
 */
#include "clip/request_faults.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "clip/clip_offset.h"
#include "support/date_time.h"
#include "support/files.h"
#include "support/float_parse.h"
#include "support/text_format.h"

namespace virove::inline clip {

// A failed look-up does not prove absence, so Missing is reported only when the second question
// gets a clear no; if that fails too, the state stays Unknown.
PathState pathState(const std::string& path) {
  if (path.empty()) {
    return PathState::Unknown;
  }
  if (const Expected<FileStatus> status = fileStatus(path)) {
    return status->folder ? PathState::Folder : PathState::File;
  }
  const Expected<bool> exists = pathExists(path);
  return exists && !*exists ? PathState::Missing : PathState::Unknown;
}

// A path as the user wrote it, quoted only when it needs to be.
std::string shownPath(std::string_view path) {
  // Exactly two characters more means quoting added only the marks and escaped nothing; a path
  // with a space keeps its quotes all the same.
  const std::string quoted = quote(path);
  const bool plain = quoted.size() == path.size() + 2 && path.find(' ') == std::string_view::npos;
  return plain ? std::string(path) : quoted;
}

const std::string_view kOffsetForms =
    "offsets are written as seconds (95), minutes:seconds (1:35) or hours:minutes:seconds (1:01:35), each "
    "with a "
    "fraction if needed (1:35.5)";

std::optional<std::string> inputFault(const std::string& input, PathState state, bool row) {
  switch (state) {
    case PathState::Missing:
      return fmt::format("{} does not exist", shownPath(input));
    case PathState::Folder:
      return row ? fmt::format("{} is a folder; a row's input is a video file", shownPath(input))
                 : fmt::format("{} is a folder; -input takes a video file, or a camera's folder of recordings cut by "
                               "the time on the clock (-cut-from 2019-10-05T14:32:05)",
                               shownPath(input));
    case PathState::File:
    case PathState::Unknown:
      break;
  }
  return std::nullopt;
}

std::string noVideoFault(const std::string& input, bool row) {
  return fmt::format("ffprobe finds no video in {}; {} a video file", shownPath(input),
                     row ? "a row's input is" : "-input takes");
}

// Text that does not parse yields no fault here. Values are compared, not spellings, so 95 and
// 1:35 are the same point and make an empty clip.
std::optional<std::string> rangeFault(const std::string& cutFrom, const std::string& cutTo, bool row) {
  const Expected<ClipOffset> from = parseClipOffset(cutFrom);
  const Expected<ClipOffset> to = parseClipOffset(cutTo);
  if (from && to && to->nanoseconds() < from->nanoseconds()) {
    return fmt::format("cut-to ({}) is before cut-from ({})", cutTo, cutFrom);
  }
  if (from && to && to->nanoseconds() == from->nanoseconds()) {
    return fmt::format("cut-to is cut-from ({}), so the clip would be empty; give a later {}", cutTo,
                       row ? "cut-to" : "-cut-to");
  }
  return std::nullopt;
}

std::string mixedCutsFault(const std::string& cutFrom, const std::string& cutTo) {
  return fmt::format(
      "cut-from ({}) and cut-to ({}) are of two kinds: give both as dates and times on the clock "
      "(2019-10-05 14:32:10) or both as offsets into the video (1:35)",
      cutFrom, cutTo);
}

std::optional<std::string> clockRangeFault(const std::string& cutFrom, const std::string& cutTo) {
  const bool fromIsClock = looksLikeDateTime(cutFrom);
  if (!fromIsClock && !looksLikeDateTime(cutTo)) {
    return std::nullopt;
  }
  // Past the first test at least one is a date and time, so unequal answers mean exactly one is.
  if (fromIsClock != looksLikeDateTime(cutTo)) {
    return mixedCutsFault(cutFrom, cutTo);
  }
  std::optional<TimeValue> instants[2];
  std::size_t at = 0;
  // The cut-from goes first, so index 0 is the start and 1 the end; a failure returns at once,
  // which leaves both filled after the loop.
  for (const std::string* text : {&cutFrom, &cutTo}) {
    const Expected<WrittenTime> written = parseWrittenTime(*text);
    if (!written) {
      return written.error().message;
    }
    const std::vector<TimeValue> found = instantsOf(*written);
    if (found.empty()) {
      return fmt::format("{} never showed on a clock in the local zone (TZ): the clocks skipped it", *text);
    }
    // A wall time the clocks showed twice has two instants; the first in the list stands for it.
    instants[at++] = found.front();
  }
  const TimeValue& from = *instants[0];
  const TimeValue& to = *instants[1];
  // Nanoseconds decide only within the same second, and equal instants count as a fault too.
  if (to.unixSeconds() < from.unixSeconds() ||
      (to.unixSeconds() == from.unixSeconds() && to.nanoseconds() <= from.nanoseconds())) {
    return clockRangeNotAfterFault(cutFrom, cutTo);
  }
  return std::nullopt;
}

std::string clockRangeNotAfterFault(const std::string& cutFrom, const std::string& cutTo) {
  return fmt::format("cut-to ({}) is not after cut-from ({}): the clip would be empty", cutTo, cutFrom);
}

// A size that is a number but none of megabytes above 0: 0, -1, inf, nan.
std::optional<std::string> sizeFault(const std::string& text, bool row) {
  const std::optional<double> size = parseFloat64(text);
  // Text that is no number is not judged here. NaN fails the > 0 test and falls through with 0 and
  // below; infinity passes it but is not finite, so only a row refuses it.
  if (!size || (*size > 0 && std::isfinite(*size))) {
    return std::nullopt;
  }
  if (row) {
    return fmt::format("the size ({}) is no number of megabytes above 0", text);
  }
  // The encoder takes an infinite bitrate as it is; only a size of 0 or below
  // is sure to be the cause of its failure.
  return *size > 0 ? std::nullopt
                   : std::optional<std::string>("the size is a number of megabytes above 0, as in -size 5");
}

}  // namespace virove::inline clip
