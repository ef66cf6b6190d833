/*
 * Turns a row's outcome into one tab-separated line, reads such a line back, and sends lines to
 * the descriptor named in the environment. Escaping clip and cause keeps tabs and line ends out of
 * the fields, which lets the parser split on bare tabs before it decodes anything. The parser is
 * strict: one bad field refuses the whole record. Numbers and lengths are accepted only in the
 * form the writer gives them.
 */
#include "contract/row_outcome.h"

#include <fcntl.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <vector>

#include "support/files.h"

namespace virove::inline contract {
namespace {

// Read in both directions, by rowOutcomeWord and by parseRowOutcome, so a new kind needs its entry
// here to survive the round trip.
constexpr std::array<std::pair<RowOutcomeKind, std::string_view>, 5> kWords{{
    {RowOutcomeKind::Made, "made"},
    {RowOutcomeKind::Skipped, "skipped"},
    {RowOutcomeKind::Claimed, "claimed"},
    {RowOutcomeKind::Failed, "failed"},
    {RowOutcomeKind::Header, "header"},
}};

void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The writer escapes both line ends, so a bare one means the text is not a single record's
    // field.
    if (c == '\n' || c == '\r') {
      return std::nullopt;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // Steps onto the character after the backslash; a backslash that ends the field has none and
    // is refused.
    if (++i == text.size()) {
      return std::nullopt;
    }
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// A whole number in plain decimal digits, no sign, no leading zero but "0".
template <typename T>
std::optional<T> wholeNumber(std::string_view text) {
  // from_chars would take "007", and "-5" for a signed type; checking the first character rules
  // out both. Too large a number is caught below by its error code.
  if (text.empty() || (text.size() > 1 && text[0] == '0') || text[0] < '0' || text[0] > '9') {
    return std::nullopt;
  }
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

void appendLength(std::string& out, std::int64_t microseconds) {
  // Written from the magnitude so that the most negative value has one too.
  const bool negative = microseconds < 0;
  // Negating in unsigned arithmetic avoids the overflow that negating the lowest int64 would
  // cause.
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(microseconds) : static_cast<std::uint64_t>(microseconds);
  std::string fraction = std::to_string(magnitude % 1000000);
  // Pads to six digits: 1000005 microseconds leave the remainder 5, which becomes "000005" and
  // gives "1.000005". The sign is written on its own, so -250000 gives "-0.250000" although its
  // whole part is zero.
  fraction.insert(0, 6 - fraction.size(), '0');
  out += negative ? "-" : "";
  out += std::to_string(magnitude / 1000000);
  out += '.';
  out += fraction;
}

std::optional<std::int64_t> parseLength(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) {
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  // The point and six digits make seven characters: in "90.500000" the point is at 2 and the size
  // is 9.
  if (point == std::string_view::npos || text.size() - point != 7) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> whole = wholeNumber<std::uint64_t>(text.substr(0, point));
  const std::string_view fractionText = text.substr(point + 1);
  for (const char c : fractionText) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint64_t fraction = 0;
  std::from_chars(fractionText.data(), fractionText.data() + fractionText.size(), fraction);
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // the magnitude of the most negative length
  // Bounding the whole seconds first keeps the multiplication below within 64 unsigned bits; the
  // exact limit is checked on the sum.
  if (!whole || *whole > kLimit / 1000000) {
    return std::nullopt;
  }
  const std::uint64_t magnitude = *whole * 1000000 + fraction;
  // The magnitude 2^63 exists only as a negative value, and "-0.000000" is refused because zero is
  // written without a sign.
  if (magnitude > kLimit || (!negative && magnitude == kLimit) || (negative && magnitude == 0)) {
    return std::nullopt;
  }
  return negative ? static_cast<std::int64_t>(std::uint64_t{0} - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::string_view rowOutcomeWord(RowOutcomeKind outcome) {
  for (const auto& [kind, word] : kWords) {
    if (kind == outcome) {
      return word;
    }
  }
  return "failed";
}

std::string formatRowOutcome(const RowOutcomeRecord& record) {
  std::string out(kRowOutcomeTag);
  out += '\t';
  out += std::to_string(record.line);
  out += '\t';
  out += rowOutcomeWord(record.outcome);
  out += '\t';
  appendEscaped(out, record.clip);
  out += '\t';
  // An absent size leaves the field empty, which differs from a size of "0"; the tabs are written
  // either way, so the field count stays fixed.
  if (record.size) {
    out += std::to_string(*record.size);
  }
  out += '\t';
  if (record.lengthMicroseconds) {
    appendLength(out, *record.lengthMicroseconds);
  }
  out += '\t';
  appendEscaped(out, record.cause);
  out += '\n';
  return out;
}

std::optional<RowOutcomeRecord> parseRowOutcome(std::string_view line) {
  std::vector<std::string_view> fields;
  // A tab at the end still yields a last, empty field, so a record without a cause has its seven
  // fields too.
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) {
      break;
    }
    start = tab + 1;
  }
  if (fields.size() != 7 || fields[0] != kRowOutcomeTag) {
    return std::nullopt;
  }
  RowOutcomeRecord record;
  const std::optional<std::size_t> number = wholeNumber<std::size_t>(fields[1]);
  if (!number) {
    return std::nullopt;
  }
  record.line = *number;
  bool known = false;
  for (const auto& [kind, word] : kWords) {
    if (fields[2] == word) {
      record.outcome = kind;
      known = true;
    }
  }
  if (!known) {
    return std::nullopt;
  }
  std::optional<std::string> clip = unescaped(fields[3]);
  std::optional<std::string> cause = unescaped(fields[6]);
  if (!clip || !cause) {
    return std::nullopt;
  }
  record.clip = std::move(*clip);
  record.cause = std::move(*cause);
  if (!fields[4].empty()) {
    record.size = wholeNumber<std::uint64_t>(fields[4]);
    if (!record.size) {
      return std::nullopt;
    }
  }
  if (!fields[5].empty()) {
    record.lengthMicroseconds = parseLength(fields[5]);
    if (!record.lengthMicroseconds) {
      return std::nullopt;
    }
  }
  return record;
}

RowOutcomeChannel RowOutcomeChannel::fromEnvironment() {
  const char* value = std::getenv(kRowOutcomesVariable);
  if (value == nullptr) {
    return RowOutcomeChannel(-1);
  }
  const std::optional<int> fd = wholeNumber<int>(value);
  // Standard input, output and error are never a channel: virove's own
  // lines go there.
  if (!fd || *fd <= 2 || ::fcntl(*fd, F_GETFD) == -1) {
    return RowOutcomeChannel(-1);
  }
  // The channel only borrows the descriptor: it has no destructor that closes it, and copies write
  // to the same one.
  return RowOutcomeChannel(*fd);
}

void RowOutcomeChannel::send(const RowOutcomeRecord& record) const {
  if (fd_ >= 0) {
    // Dropped when it cannot be written: see the class.
    [[maybe_unused]] const MaybeError lost = writeAll(fd_, formatRowOutcome(record));
  }
}

}  // namespace virove::inline contract
