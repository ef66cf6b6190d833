/*
 * Turns numbers and text into printable strings: floats through std::to_chars, which ignores the
 * locale, and text through one strict UTF-8 decoder. The decoder reports a bad byte as length 0,
 * and each walker built on it has its own answer: quoting writes an escape, counting takes it for
 * one character, cleaning puts U+FFFD in its place. They all step one byte past it, so a walk
 * moves on whatever the input. Quoting can be done in parts, the returned position being where the
 * next part starts.
 */
#include "support/text_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

#include <utf8proc.h>

namespace virove::inline support {
namespace {

std::optional<std::string> nonFinite(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "+Inf" : "-Inf";
  }
  return std::nullopt;
}

template <typename... Args>
std::string toChars(double value, Args... args) {
  // Large enough for a fixed-point double with many fraction digits.
  std::array<char, 400> buffer{};
  // The largest double has 309 digits before the point, so with sign and point up to 89 fraction
  // digits fit. Without a precision argument the result is the shortest text that reads back as
  // the same double.
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, args...);
  if (ec != std::errc{}) {
    return "NaN";  // unreachable for the buffer size and precisions used here
  }
  return std::string(buffer.data(), end);
}

// Decodes one UTF-8 sequence at text[pos]. Returns the code point and its
// length, or length 0 for an invalid byte.
struct Decoded {
  char32_t codePoint;
  std::size_t length;
};

// The caller makes sure that pos is inside the text, since the lead byte is read unchecked.
Decoded decodeUtf8(std::string_view text, std::size_t pos) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(pos);
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  // C0 and C1 are left out because they could only start overlong forms of ASCII; leads above F4
  // would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return {0, 0};
  }
  if (pos + length > text.size()) {
    return {0, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byteAt(pos + i);
    if ((next & 0xC0u) != 0x80u) {
      return {0, 0};
    }
    cp = (cp << 6) | (next & 0x3Fu);
  }
  // The bit patterns alone let some bad sequences through: E0 80 80 decodes to 0, below the
  // minimum of 0x800 for three bytes, and ED A0 80 gives the surrogate D800.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {0, 0};
  }
  return {cp, length};
}

// A graphic character: a letter, mark, number, punctuation or symbol, or the
// ASCII space. Other spaces, separators, controls, format characters,
// surrogates, private-use and unassigned code points are shown escaped.
bool isPrintable(char32_t cp) {
  // Its category is space separator, which the switch below turns down with the other spaces.
  if (cp == ' ') {
    return true;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

void appendHex(std::string& out, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(value >> shift) & 0xFu];
  }
}

}  // namespace

std::string formatG(double value) {
  if (auto special = nonFinite(value)) {
    return *special;
  }
  // Negative zero compares equal to 0 as well, so its sign has to be asked for separately.
  if (value == 0) {
    return std::signbit(value) ? "-0" : "0";
  }
  const std::string scientific = toChars(value, std::chars_format::scientific);
  const std::size_t ePos = scientific.find('e');
  const int exponent = std::stoi(scientific.substr(ePos + 1));
  // The exponent comes from the scientific text itself: 1234567 gives "1.234567e+06", so 6, and
  // stays scientific; 100000 gives 5 and is written as "100000". At the low end 0.0001 is still
  // fixed and 0.00001 becomes "1e-05".
  if (exponent < -4 || exponent >= 6) {
    return scientific;
  }
  return toChars(value, std::chars_format::fixed);
}

std::string formatFixed(double value, int fractionDigits) {
  if (auto special = nonFinite(value)) {
    return *special;
  }
  return toChars(value, std::chars_format::fixed, fractionDigits);
}

std::size_t appendQuotedPart(std::string_view text, std::size_t pos, std::size_t budget, std::string& out) {
  // Needs pos <= text.size(). Comparing with what is left, rather than adding first, keeps a huge
  // budget from overflowing. A character that begins before stop is taken whole, so the result can
  // lie past it: "aé" with budget 2 returns 3.
  const std::size_t stop = budget >= text.size() - pos ? text.size() : pos + budget;
  while (pos < stop) {
    // A run of printable ASCII that needs no escape (most of a log line) goes
    // in whole.
    std::size_t plain = pos;
    // Bytes from 0x80 up end the run whether char is signed (they are negative) or unsigned (they
    // exceed '~').
    while (plain < stop && text[plain] >= ' ' && text[plain] <= '~' && text[plain] != '"' &&
           text[plain] != '\\') {
      ++plain;
    }
    if (plain > pos) {
      out.append(text.substr(pos, plain - pos));
      pos = plain;
      continue;
    }
    const Decoded decoded = decodeUtf8(text, pos);
    // Just the one byte is escaped, and decoding resumes at the next: E2 followed by "(" becomes
    // \xe2(.
    if (decoded.length == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[pos]), 2);
      ++pos;
      continue;
    }
    const char32_t cp = decoded.codePoint;
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (isPrintable(cp)) {
          out.append(text.substr(pos, decoded.length));
        } else if (cp < 0x80) {
          out += "\\x";
          appendHex(out, static_cast<unsigned>(cp), 2);
        } else if (cp < 0x10000) {
          out += "\\u";
          appendHex(out, static_cast<unsigned>(cp), 4);
        } else {
          out += "\\U";
          appendHex(out, static_cast<unsigned>(cp), 8);
        }
    }
    pos += decoded.length;
  }
  return pos;
}

std::string quote(std::string_view text) {
  std::string out;
  // Enough when nothing needs an escape; otherwise the string grows.
  out.reserve(text.size() + 2);
  out += '"';
  appendQuotedPart(text, 0, text.size(), out);
  out += '"';
  return out;
}

// Items are not quoted, so "a b" and "c" read the same as three single words once joined.
std::string joinWords(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += ' ';
    }
    out += items[i];
  }
  return out;
}

std::string renderList(const std::vector<std::string>& items) {
  // Appended piece by piece: "[" + std::string&& prepends in place, which
  // g++ 12 reports as an overlapping copy (-Wrestrict) in release builds.
  std::string out = "[";
  out += joinWords(items);
  out += ']';
  return out;
}

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded decoded = decodeUtf8(text, pos);
    // An invalid byte has length 0 and must still advance by 1, or the loop would not end.
    pos += decoded.length == 0 ? 1 : decoded.length;
    ++count;
  }
  return count;
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded decoded = decodeUtf8(text, pos);
    if (decoded.length == 0) {
      // The UTF-8 bytes of U+FFFD, one for each invalid byte, so the result can be longer than the
      // input.
      out += "\xEF\xBF\xBD";
      ++pos;
    } else {
      out.append(text.substr(pos, decoded.length));
      pos += decoded.length;
    }
  }
  return out;
}

// Takes cp as given: keeping out surrogates and values above 0x10FFFF is up to the caller. The
// lead byte holds the top bits and each later byte six more, so U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace virove::inline support
