#include "support/text_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

namespace virove {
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

Decoded decodeUtf8(std::string_view text, std::size_t pos) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(pos);
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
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
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {0, 0};
  }
  return {cp, length};
}

bool isPrintable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0xAD) {
    return false;
  }
  // Line/paragraph separators, format characters and byte-order marks are
  // shown escaped so that a quoted text stays on one visible line.
  if (cp == 0x2028 || cp == 0x2029 || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
      (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF) {
    return false;
  }
  if ((cp & 0xFFFEu) == 0xFFFEu || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp >= 0xE000 && cp <= 0xF8FF) ||
      cp >= 0xF0000) {
    return false;
  }
  return true;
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
  if (value == 0) {
    return std::signbit(value) ? "-0" : "0";
  }
  const std::string scientific = toChars(value, std::chars_format::scientific);
  const std::size_t ePos = scientific.find('e');
  const int exponent = std::stoi(scientific.substr(ePos + 1));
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

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded decoded = decodeUtf8(text, pos);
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
  out += '"';
  return out;
}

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

std::string renderList(const std::vector<std::string>& items) { return "[" + joinWords(items) + "]"; }

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded decoded = decodeUtf8(text, pos);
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
      out += "\xEF\xBF\xBD";
      ++pos;
    } else {
      out.append(text.substr(pos, decoded.length));
      pos += decoded.length;
    }
  }
  return out;
}

}  // namespace virove
