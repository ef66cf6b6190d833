/*
 * Builds and reads back the driver's lines on standard error. Writing goes through driverLine,
 * which adds the prefix and the line end; stageLine and noticeLine only prepare its message.
 * Reading strips the same prefix and sorts what is left by its first word. Both directions share
 * the word constants below, so a changed word stays in step.
 */
#include "contract/driver_lines.h"

#include <charconv>

namespace virove::inline contract {
namespace {

// The blank at the end belongs to each word: the readers cut off exactly this many characters, and
// "passed 1/3" is no stage.
constexpr std::string_view kNoticeWord = "note: ";
constexpr std::string_view kPassWord = "pass ";
constexpr std::string_view kAttemptWord = "attempt ";

// One to nine digits, the whole text.
std::optional<std::uint32_t> shortNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) {
    return std::nullopt;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  // Nine digits reach at most 999999999, which fits 32 bits, so from_chars cannot fail here and
  // its result needs no check.
  std::uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::string stageLabel(const EncodeStage& stage) {
  return std::string(stage.pass ? kPassWord : kAttemptWord) + std::to_string(stage.number) + "/" +
         std::to_string(stage.count);
}

std::optional<EncodeStage> parseStageLabel(std::string_view label) {
  EncodeStage stage;
  if (label.starts_with(kPassWord)) {
    stage.pass = true;
    label.remove_prefix(kPassWord.size());
  } else if (label.starts_with(kAttemptWord)) {
    label.remove_prefix(kAttemptWord.size());
  } else {
    return std::nullopt;
  }
  const std::size_t slash = label.find('/');
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> number = shortNumber(label.substr(0, slash));
  // Everything after the first slash must be digits, so "1/2/3" is refused. The two numbers are
  // not compared with each other: "5/3" parses.
  const std::optional<std::uint32_t> count = shortNumber(label.substr(slash + 1));
  if (!number || !count) {
    return std::nullopt;
  }
  stage.number = *number;
  stage.count = *count;
  return stage;
}

std::string driverLine(std::string_view message) {
  std::string line(kDriverLinePrefix);
  line += message;
  line += '\n';
  return line;
}

std::string stageLine(const EncodeStage& stage) { return driverLine(stageLabel(stage)); }

std::string noticeLine(std::string_view text) { return driverLine(std::string(kNoticeWord) + std::string(text)); }

std::optional<DriverLine> parseDriverLine(std::string_view line) {
  if (!line.starts_with(kDriverLinePrefix)) {
    return std::nullopt;
  }
  const std::string_view message = line.substr(kDriverLinePrefix.size());
  // A notice without text does not count as one; it falls through to Other. The text returned is a
  // view into `line`, so it must not outlive the caller's buffer.
  if (message.starts_with(kNoticeWord) && message.size() > kNoticeWord.size()) {
    return DriverLine{DriverLine::Kind::Notice, message.substr(kNoticeWord.size())};
  }
  if (parseStageLabel(message)) {
    return DriverLine{DriverLine::Kind::Stage, message};
  }
  return DriverLine{DriverLine::Kind::Other, message};
}

// Looser than parseStageLabel: the word alone decides, so "pass x" counts here although
// parseDriverLine calls it Other.
bool isStageLine(std::string_view line) {
  if (!line.starts_with(kDriverLinePrefix)) {
    return false;
  }
  const std::string_view message = line.substr(kDriverLinePrefix.size());
  return message.starts_with(kPassWord) || message.starts_with(kAttemptWord);
}

}  // namespace virove::inline contract
