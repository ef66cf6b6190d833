/*
 * Builds the text shown on a terminal while an encode runs and after a clip, a still or a failed
 * tool. The functions share no state: each turns its values into short strings, and joinParts
 * drops the empty ones and puts two spaces between the rest. Spans shown together go through
 * formatSpan with a common scale. Paths and a tool's lines go through shownNotice, so their
 * control characters do not act on the terminal. shownStage and encodesThatMayFollow both parse
 * the stage label, so a change to its "word number/most" shape affects both.
 */
#include "progress/terminal_lines.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "support/files.h"
#include "support/text_format.h"

namespace virove::inline progress {
namespace {

constexpr double kBytesPerKilobyte = 1000;
// That is 1,024,000 bytes. formatSize and the percentage in clipResultLine both divide by it, so
// they agree: 1,003,520 bytes is 0.98 MB and 98% of a 1 MB request.
constexpr double kBytesPerMegabyte = 1024 * kBytesPerKilobyte;
// Far beyond any clip, small enough to convert to a 64-bit integer.
constexpr double kLongestSpan = 1e12;

std::string joinParts(const std::vector<std::string>& parts) {
  std::string out;
  // An empty part vanishes with its separator, so callers pass "" for an unknown value: {"", "pass
  // 1", "42%"} gives "pass 1  42%".
  for (const std::string& part : parts) {
    if (part.empty()) {
      continue;
    }
    if (!out.empty()) {
      out += "  ";
    }
    out += part;
  }
  return out;
}

// A path as shown on the terminal.
std::string shownPath(const std::string& path) { return shownNotice(path); }

// How many more encodes may follow the one a stage label ("pass 1/3",
// "attempt 2/3") announces: none for an unnumbered encode or the last.
std::size_t encodesThatMayFollow(std::string_view stage) {
  const std::size_t slash = stage.rfind('/');
  const std::size_t space = stage.rfind(' ', slash);
  if (slash == std::string_view::npos || space == std::string_view::npos) {
    return 0;
  }
  std::size_t number = 0;
  std::size_t most = 0;
  const std::string_view numberText = stage.substr(space + 1, slash - space - 1);
  const std::string_view mostText = stage.substr(slash + 1);
  // from_chars stops at the first character that is no digit and still succeeds, so the end
  // pointer is compared too: "2a/3" counts as unnumbered. Refusing number >= most keeps the
  // unsigned subtraction below from wrapping. "attempt 1/3" gives 2.
  const auto numberRead = std::from_chars(numberText.data(), numberText.data() + numberText.size(), number);
  const auto mostRead = std::from_chars(mostText.data(), mostText.data() + mostText.size(), most);
  if (numberRead.ec != std::errc() || numberRead.ptr != numberText.data() + numberText.size() ||
      mostRead.ec != std::errc() || mostRead.ptr != mostText.data() + mostText.size() || number >= most) {
    return 0;
  }
  return most - number;
}

// "0:18 left" for the last encode; while more may follow (most clips need
// none), from this encode's end to the end of every one that may follow, each
// taken to cost the clip's length at the speed seen so far: "0:18-0:51 left".
std::string timeLeft(double thisEncode, double mayFollow, double clip) {
  // The negated comparisons make NaN count as nothing left.
  if (!(thisEncode > 0) && !(mayFollow > 0)) {
    return "";
  }
  const double most = thisEncode + mayFollow;
  // Both ends of the range share one scale, so they take the same form: 18 s now and 45 s more
  // give "0:18-1:03 left" even for a clip under a minute.
  const double scale = std::max(most, clip);
  if (!(mayFollow > 0)) {
    return formatSpan(thisEncode, scale) + " left";
  }
  std::string least = formatSpan(thisEncode, scale);
  if (least.ends_with(" s")) {
    least.resize(least.size() - 2);  // "2.0-6.0 s left"
  }
  return least + "-" + formatSpan(most, scale) + " left";
}

}  // namespace

std::string shownNotice(std::string_view text) {
  for (const char c : text) {
    // Compared as unsigned, since a signed char would make every UTF-8 byte from 0x80 up negative
    // and so a control character. One control byte, a newline or tab included, has the whole text
    // quoted.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      return quote(text);
    }
  }
  return std::string(text);
}

std::string formatSpan(double seconds, double scale) {
  // This has to precede the cast below: converting NaN or a value out of range to an integer is
  // undefined.
  if (!std::isfinite(seconds) || !std::isfinite(scale) || seconds < 0 || seconds > kLongestSpan) {
    return "?";
  }
  if (scale < 60) {
    return fmt::format("{:.1f} s", seconds);
  }
  // Fractions are cut off, not rounded: 65.9 s shows as "1:05".
  const auto whole = static_cast<std::int64_t>(seconds);
  if (scale < 3600) {
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
  }
  return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
}

std::string formatSize(std::uintmax_t bytes) {
  const auto value = static_cast<double>(bytes);
  // Kilobytes run up to 1024 before megabytes take over: 1,023,000 bytes is "1023.0 KB", 1,024,000
  // is "1.00 MB".
  if (value >= kBytesPerMegabyte) {
    return fmt::format("{:.2f} MB", value / kBytesPerMegabyte);
  }
  if (value >= kBytesPerKilobyte) {
    return fmt::format("{:.1f} KB", value / kBytesPerKilobyte);
  }
  return fmt::format("{} B", bytes);
}

std::string progressLine(const EncodeStatus& status, std::size_t columns) {
  const double clip = status.clipSeconds;
  const bool clipKnown = std::isfinite(clip) && clip > 0;
  const bool doneKnown = status.encodedSeconds.has_value();
  // A negative position counts as 0. So does NaN, because std::max keeps its first argument when
  // the comparison fails; the cast to int below needs that.
  const double done = doneKnown ? std::max(0.0, *status.encodedSeconds) : 0.0;

  // In the order they are shown; the later ones go first when room is short.
  std::vector<std::string> parts;
  // The row keeps its place even when empty, so row and stage are the first two parts, which the
  // trimming below never removes.
  parts.push_back(status.row ? fmt::format("row {}/{}", status.row->number, status.row->count) : "");
  parts.push_back(status.stage.empty() ? "encoding" : shownStage(status.stage));
  std::string percent;
  std::string times;
  std::string speed;
  std::string left;
  if (doneKnown && clipKnown) {
    // Rounded down, so 100% appears only once the whole clip is encoded: 59.9 s of 60 s is 99%.
    percent = fmt::format("{}%", static_cast<int>(std::floor(std::min(100.0, 100.0 * done / clip))));
    times = formatSpan(std::min(done, clip), clip) + " of " + formatSpan(clip, clip);
  } else if (doneKnown) {
    times = formatSpan(done, done);
  }
  if (status.speed && std::isfinite(*status.speed) && *status.speed > 0) {
    speed = fmt::format("{:.3g}x", *status.speed);
    if (doneKnown && clipKnown) {
      // For a 60 s clip with 24 s done at 2x in "attempt 1/2", this encode needs 36 / 2 = 18 s and
      // one more 60 / 2 = 30 s: "0:18-0:48 left".
      left = timeLeft(std::max(0.0, clip - done) / *status.speed,
                      static_cast<double>(encodesThatMayFollow(status.stage)) * clip / *status.speed, clip);
    }
  }
  parts.push_back(percent);
  parts.push_back(times);
  parts.push_back(speed);
  parts.push_back(left);

  const std::size_t room = columns > 1 ? columns - 1 : 0;
  std::string line = joinParts(parts);
  // Empty parts at the end are popped too, which leaves the width as it was and the loop going. A
  // row and stage wider than the room are returned uncut.
  while (codePointCount(line) > room && parts.size() > 2) {
    parts.pop_back();
    line = joinParts(parts);
  }
  return line;
}

std::string shownStage(std::string_view stage) {
  const std::size_t slash = stage.rfind('/');
  const std::size_t space = stage.rfind(' ', slash);
  if (slash == std::string_view::npos || space == std::string_view::npos) {
    return std::string(stage);
  }
  const std::string_view number = stage.substr(space + 1, slash - space - 1);
  if (number == stage.substr(slash + 1)) {
    return std::string(stage);  // the last one: the total is known now
  }
  return std::string(stage.substr(0, slash));
}

// A clip shorter than asked by more than this was cut short by the input's
// end (a length from the encoder's last report is a few frames short).
constexpr double kShortBySeconds = 0.5;

std::string clipResultLine(const std::optional<BatchRow>& row, const std::string& path,
                           std::optional<std::uintmax_t> bytes, double requestedMegabytes, double clipSeconds,
                           double tookSeconds, std::optional<MadeLength> made) {
  std::string size = bytes ? formatSize(*bytes) : "size unknown";
  if (bytes && std::isfinite(requestedMegabytes) && requestedMegabytes > 0) {
    size += " of " + formatG(requestedMegabytes) + " MB";
    const double percent = 100 * static_cast<double>(*bytes) / (requestedMegabytes * kBytesPerMegabyte);
    // A tiny request can push the quotient to infinity, so the percentage is checked again and
    // left out.
    if (std::isfinite(percent)) {
      size += fmt::format(" ({:.0f}%)", percent);
    }
  }
  const bool madeKnown = made && std::isfinite(made->madeSeconds) && made->madeSeconds >= 0;
  std::string length =
      formatSpan(madeKnown && made->counted ? made->madeSeconds : clipSeconds, clipSeconds) + " clip";
  // With 30 s asked from 95 s and 5 s made, the end is 95 + 5 = 100 s, shown as 1:40. An uncounted
  // 29.8 s is within the tolerance and shows the 30.0 s asked.
  if (madeKnown && std::isfinite(clipSeconds) && made->madeSeconds < clipSeconds - kShortBySeconds) {
    const double end = made->startSeconds + made->madeSeconds;
    length =
        fmt::format("{} of the {} asked: the input ends at {}", formatSpan(made->madeSeconds, clipSeconds),
                    formatSpan(clipSeconds, clipSeconds), formatSpan(end, end));
  }
  return joinParts({row ? fmt::format("row {}/{}", row->number, row->count) : "", "done: " + shownPath(path),
                    size, length, "took " + formatSpan(tookSeconds, tookSeconds)});
}

std::string stillResultLine(const std::string& path, std::optional<std::uintmax_t> bytes,
                            double tookSeconds) {
  return joinParts({"done: " + shownPath(path), bytes ? formatSize(*bytes) : "size unknown",
                    "took " + formatSpan(tookSeconds, tookSeconds)});
}

std::vector<std::string> failureDetails(const Error& error) {
  std::vector<std::string> lines;
  if (error.command.empty()) {
    return lines;
  }
  if (!error.toolLines.empty()) {
    std::string_view rest = error.toolLines;
    const std::string_view program = baseName(error.tool);
    lines.push_back(fmt::format("  {}'s lines before it:", program.empty() ? "the tool" : program));
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      // The text is split before shownNotice sees it, because a newline left in it would have
      // everything quoted as one line.
      lines.push_back("    " + shownNotice(rest.substr(0, end)));
      // Removes the newline with the line, so a final newline adds no blank line; without a
      // newline the rest is used up and the loop ends.
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
  }
  lines.push_back("  command: " + shownNotice(error.command));
  return lines;
}

}  // namespace virove::inline progress
