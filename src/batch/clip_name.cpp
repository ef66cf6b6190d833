/*
 * Turns a clip request into a file name that is the same on each run, and derives the names of the
 * row's partial clip and claim from it. clipFileName joins a readable stem from the input path,
 * the two range labels, the size and a hash over the request's fields. The labels and stem lose
 * detail (replaced characters, a 64-byte cut, whole microseconds), so the hash, fed the
 * unshortened values, tells such requests apart. Changing the hash input, its order or a label's
 * format renames clips, and rows already made would no longer be found by name.
 */
#include "batch/clip_name.h"

#include <array>

#include <fmt/format.h>

#include "support/ascii.h"
#include "support/text_format.h"

namespace virove::inline batch {
namespace {

// Counts bytes, not characters, and is applied before the edges are trimmed; the underscore added
// after a device word can still bring a stem to 65.
constexpr std::size_t kMaxStemBytes = 64;

bool isPlainAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// Length of the well-formed UTF-8 sequence at `text[at]` holding a code point
// that is safe in a file name, or 0. Refused: C1 controls, spaces and
// invisible format characters (which look like nothing or like a blank),
// non-characters.
std::size_t safeSequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07U;
  } else {
    return 0;
  }
  // Must come before the loop below, which reads the continuation bytes without checking the end
  // of the text.
  if (at + length > text.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0U) != 0x80U) {
      return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC, which
    // passes the three-byte minimum of 0x800.
    cp = (cp << 6) | (byte(i) & 0x3FU);
  }
  const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;  // overlong, beyond Unicode, or a surrogate
  }
  // The 0xFFFE mask catches the last two code points of every plane, such as 0x1FFFF.
  const bool refused = cp <= 0xA0 || cp == 0xAD || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200F) ||
                       (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 ||
                       cp == 0xFEFF || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFEU) == 0xFFFEU ||
                       (cp >= 0xFFF0 && cp <= 0xFFFF);
  return refused ? 0 : length;
}

bool isEdgeFiller(char c) { return c == '-' || c == '.' || c == '_'; }

void trimEdges(std::string& text) {
  std::size_t begin = 0;
  while (begin < text.size() && isEdgeFiller(text[begin])) {
    ++begin;
  }
  std::size_t end = text.size();
  while (end > begin && isEdgeFiller(text[end - 1])) {
    --end;
  }
  text = text.substr(begin, end - begin);
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9: names Windows keeps for devices, with
// or without an extension.
bool isReservedDeviceName(std::string_view name) {
  for (const char* fixed : {"CON", "PRN", "AUX", "NUL"}) {
    if (equalsIgnoringAsciiCase(name, fixed)) {
      return true;
    }
  }
  // The length test comes first, so that name[3] exists when it is read.
  return name.size() == 4 && (equalsIgnoringAsciiCase(name.substr(0, 3), "COM") ||
                              equalsIgnoringAsciiCase(name.substr(0, 3), "LPT")) &&
         name[3] >= '0' && name[3] <= '9';
}

// FNV-1a over the bytes, then the splitmix64 finaliser so that every output bit
// depends on every input bit.
class RequestHash {
 public:
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      state_ ^= static_cast<unsigned char>(c);
      state_ *= 0x100000001B3ULL;
    }
  }
  // Feeds the low byte first by shifting, so the hash does not depend on the host's byte order.
  void add(std::uint64_t value) {
    std::array<char, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
    add(std::string_view(bytes.data(), bytes.size()));
  }
  std::uint64_t finish() const {
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_ = 0xCBF29CE484222325ULL;
};

constexpr std::string_view kClipExtension = ".mp4";

std::string_view withoutClipExtension(std::string_view clipName) {
  if (clipName.ends_with(kClipExtension)) {
    clipName.remove_suffix(kClipExtension.size());
  }
  return clipName;
}

}  // namespace

// Keeps what follows the last slash or backslash, drops the last extension and folds each run of
// refused characters into one underscore: "/videos/My Trip!!.mov" becomes "My_Trip_", then
// "My_Trip" once trimmed. A leading dot does not count as an extension, and a name with nothing
// left becomes "clip".
std::string clipStem(std::string_view inputFile) {
  std::string_view name = inputFile;
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  std::string stem;
  bool lastReplaced = false;
  for (std::size_t i = 0; i < name.size() && stem.size() < kMaxStemBytes;) {
    const auto c = static_cast<unsigned char>(name[i]);
    std::size_t length = isPlainAscii(c) ? 1 : (c >= 0x80 ? safeSequenceLength(name, i) : 0);
    // A sequence that would pass the limit is replaced whole, so the stem never ends inside a
    // UTF-8 character.
    if (length == 0 || stem.size() + length > kMaxStemBytes) {
      if (!lastReplaced) {
        stem += '_';
      }
      lastReplaced = true;
      // A refused byte advances by one only; the rest of its sequence is then refused byte by byte
      // and joins the same underscore.
      i += length == 0 ? 1 : length;
      continue;
    }
    stem.append(name.substr(i, length));
    lastReplaced = false;
    i += length;
  }
  trimEdges(stem);
  if (stem.empty()) {
    return "clip";
  }
  // Windows reads "CON.x_..." as the device CON: keep the device word apart
  // from the first dot.
  const std::size_t firstDot = stem.find('.');
  // "con.x" becomes "con_.x". A bare "CON" needs nothing here, because clipFileName puts an
  // underscore right after the stem.
  if (firstDot != std::string::npos && isReservedDeviceName(std::string_view(stem).substr(0, firstDot))) {
    stem.insert(stem.begin() + static_cast<std::ptrdiff_t>(firstDot), '_');
  }
  return stem;
}

std::string clipOffsetLabel(std::int64_t nanoseconds) {
  // Clip offsets are never negative; a negative value still gets a label.
  const bool negative = nanoseconds < 0;
  // Negating as unsigned also holds for the smallest 64-bit value, whose signed negation would
  // overflow.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(nanoseconds) : static_cast<std::uint64_t>(nanoseconds);
  const std::uint64_t micros = magnitude / 1000;
  const std::uint64_t seconds = micros / 1'000'000;
  // 3723004005999 ns is cut to 3723004005 microseconds and gives "01h02m03.004005"; hours may grow
  // past two digits.
  return fmt::format("{}{:02}h{:02}m{:02}.{:06}", negative ? "-" : "", seconds / 3600, seconds / 60 % 60,
                     seconds % 60, micros % 1'000'000);
}

std::string clipFileName(const ClipRequest& request) {
  const std::string size = formatG(request.sizeMegabytes);
  RequestHash hash;
  // The length goes in ahead of the text so that the end of the path cannot be confused with the
  // bytes that follow it.
  hash.add(static_cast<std::uint64_t>(request.inputFile.size()));
  hash.add(request.inputFile);
  hash.add(static_cast<std::uint64_t>(request.fromNanoseconds));
  hash.add(static_cast<std::uint64_t>(request.toNanoseconds));
  hash.add(size);
  // One clock label is enough to switch both labels to the clock form. Without any, nothing more
  // is hashed.
  const bool byClock = !request.fromClock.empty() || !request.toClock.empty();
  if (byClock) {
    hash.add(static_cast<std::uint64_t>(request.fromClock.size()));
    hash.add(request.fromClock);
    hash.add(request.toClock);
  }
  // A range on the clock may cut a folder of recordings, named by the
  // folder's own name.
  std::string_view input = request.inputFile;
  // Without this, clipStem would find nothing after the last separator of "rec/day1/" and answer
  // "clip" instead of "day1". The hash above still took the path as written.
  while (byClock && input.size() > 1 && (input.back() == '/' || input.back() == '\\')) {
    input.remove_suffix(1);
  }
  // The shift leaves 48 bits, which fill exactly the 12 hex digits; two requests can therefore
  // still meet on one name, though rarely.
  return fmt::format("{}_{}-{}_{}MB_{:012x}{}", clipStem(input),
                     byClock ? std::string(request.fromClock) : clipOffsetLabel(request.fromNanoseconds),
                     byClock ? std::string(request.toClock) : clipOffsetLabel(request.toNanoseconds), size,
                     hash.finish() >> 16, kClipExtension);
}

std::string clockLabel(const WrittenTime& written) {
  std::string label = fmt::format("{:04}-{:02}-{:02}T{:02}h{:02}m{:02}", written.year, written.month, written.day,
                                  written.hour, written.minute, written.second);
  if (written.nanosecond != 0) {
    std::string digits = fmt::format("{:09}", written.nanosecond);
    // The nanosecond is not 0 here, so a digit is always found: 250000000 becomes ".25".
    digits.erase(digits.find_last_not_of('0') + 1);
    label += "." + digits;
  }
  if (written.offsetSeconds) {
    const std::int64_t offset = *written.offsetSeconds;
    // An offset of -12600 seconds gives 210 minutes and the suffix "-0330". A time written without
    // an offset gets no suffix, which keeps it distinct from "Z".
    const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
    label += offset == 0 ? std::string("Z")
                         : fmt::format("{}{:02}{:02}", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return label;
}

// "a.mp4" gives ".a.partial.mp4". clipStem strips leading dots, so a name starting with one cannot
// equal a name from clipFileName.
std::string partialClipFileName(std::string_view clipName) {
  return fmt::format(".{}.partial{}", withoutClipExtension(clipName), kClipExtension);
}

// Depends on the clip name alone, so runs sharing a folder arrive at the same claim file for the
// same clip: "a.mp4" gives ".a.claim".
std::string clipClaimFileName(std::string_view clipName) {
  return fmt::format(".{}.claim", withoutClipExtension(clipName));
}

}  // namespace virove::inline batch
