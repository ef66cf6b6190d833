// Rendering of quoted texts and numbers.
// - quote: the result reads back as the input (a small unquoter below), is
//   valid UTF-8 holding no control byte, and every code point it holds raw is
//   a graphic character or the ASCII space.
// - formatG: reads back as the same double, no decimal with fewer digits
//   does, and the layout is fixed-point exactly for decimal exponents -4 to 5.
// - formatFixed: agrees with printf's "%.*f".
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <utf8proc.h>

#include "fuzz_check.h"
#include "support/text_format.h"

using namespace virove;

namespace {

// Reads exactly the given number of digits, or gives none if the text ends early or holds another
// character. Only lower-case letters count, which holds quote to lower-case escapes. For "1f" the
// value goes from 1 to 1 * 16 + 15 = 31.
std::optional<unsigned long> hexValue(const std::string& text, std::size_t pos, std::size_t digits) {
  if (pos + digits > text.size()) {
    return std::nullopt;
  }
  unsigned long value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[pos + i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned long>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned long>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// Four bytes are the longest UTF-8 form. For a value beyond U+10FFFF utf8proc returns length 0,
// and nothing is appended.
void appendUtf8(std::string& out, unsigned long cp) {
  utf8proc_uint8_t buffer[4];
  const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// Undoes quote strictly: missing outer quotes, a bare quote inside, an unknown escape or broken
// hex digits give none. Digits that would run into the closing quote fail too, since a quote is no
// hex digit.
std::optional<std::string> unquote(const std::string& quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '"') {
      return std::nullopt;
    }
    // Copied byte by byte, so a raw multi-byte character passes through unchanged.
    if (quoted[i] != '\\') {
      out += quoted[i];
      continue;
    }
    const char kind = quoted[++i];
    switch (kind) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        const auto value = hexValue(quoted, i + 1, 2);
        if (!value) {
          return std::nullopt;
        }
        out += static_cast<char>(*value);
        // Leaves i on the last digit; the loop's own increment then steps past it.
        i += 2;
        break;
      }
      case 'u':
      case 'U': {
        const std::size_t digits = kind == 'u' ? 4 : 8;
        const auto value = hexValue(quoted, i + 1, digits);
        if (!value) {
          return std::nullopt;
        }
        appendUtf8(out, *value);
        i += digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

bool graphic(utf8proc_int32_t cp) {
  // Decided before the categories because the space is itself in ZS, which is refused below to
  // keep other spaces, such as U+00A0, from appearing raw.
  if (cp == ' ') {
    return true;
  }
  const auto category = utf8proc_category(cp);
  return category != UTF8PROC_CATEGORY_CN && category != UTF8PROC_CATEGORY_CC &&
         category != UTF8PROC_CATEGORY_CF && category != UTF8PROC_CATEGORY_CS &&
         category != UTF8PROC_CATEGORY_CO && category != UTF8PROC_CATEGORY_ZS &&
         category != UTF8PROC_CATEGORY_ZL && category != UTF8PROC_CATEGORY_ZP;
}

void checkQuote(const std::string& text) {
  const std::string quoted = quote(text);
  const auto back = unquote(quoted);
  FUZZ_CHECK(back.has_value(), fuzz::shown(text) + " -> " + fuzz::shown(quoted));
  FUZZ_CHECK(*back == text, fuzz::shown(text) + " -> " + fuzz::shown(quoted));
  std::size_t pos = 0;
  while (pos < quoted.size()) {
    utf8proc_int32_t cp = 0;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(quoted.data() + pos),
                                         static_cast<utf8proc_ssize_t>(quoted.size() - pos), &cp);
    // utf8proc_iterate gives a negative length for ill-formed bytes. The check also keeps pos
    // moving forward, so the loop ends.
    FUZZ_CHECK(length > 0, "not UTF-8: " + fuzz::shown(quoted));
    FUZZ_CHECK(graphic(cp), "raw non-graphic code point in " + fuzz::shown(quoted));
    pos += static_cast<std::size_t>(length);
  }
}

// The significant digits and decimal exponent of a "%g" text, read apart
// from the renderer: d.ddde±XX or plain fixed-point.
struct Digits {
  std::string digits;  // significant: no leading or trailing zeros
  int exponent = 0;    // of the first digit
  bool exponentForm = false;
  bool wellFormed = true;
};

// Needs the text of a finite value other than zero, since the exponent is worked out from the
// first nonzero digit. Positions count digits only, not the point: in "0.0012" the point is at 1
// and the first significant digit at 3, so the exponent is 1 - 3 - 1 = -3.
Digits digitsOf(const std::string& text) {
  Digits out;
  const std::size_t e = text.find('e');
  const std::string mantissa = text.substr(text[0] == '-' ? 1 : 0, e == std::string::npos ? std::string::npos
                                                                                         : e - (text[0] == '-'));
  int pointAt = -1;
  int firstDigitAt = -1;
  int position = 0;
  for (const char c : mantissa) {
    if (c == '.') {
      pointAt = position;
      continue;
    }
    if (c != '0' || firstDigitAt >= 0) {
      if (firstDigitAt < 0) {
        firstDigitAt = position;
      }
      out.digits += c;
    }
    ++position;
  }
  // Without a point the number ends where the point would be: "100" has it at 3, which gives
  // exponent 2.
  if (pointAt < 0) {
    pointAt = position;
  }
  while (out.digits.size() > 1 && out.digits.back() == '0') {
    out.digits.pop_back();  // the zeros of 100 are not significant
  }
  out.exponent = pointAt - firstDigitAt - 1;
  if (e != std::string::npos) {
    out.exponentForm = true;
    const std::string exponent = text.substr(e + 1);
    // The exponent needs a sign and at least two digits, and the mantissa one nonzero digit before
    // the point with no trailing zero or bare point: "1.5e+07" passes, "1.50e+07" and "15e+06" do
    // not.
    out.wellFormed = exponent.size() >= 3 && (exponent[0] == '+' || exponent[0] == '-') &&
                     mantissa[0] != '0' && (mantissa.size() == 1 || mantissa[1] == '.') &&
                     mantissa.back() != '0' && mantissa.back() != '.';
    // The mantissa of a well-formed exponent text gives 0 by itself, so the sum is the written
    // exponent.
    out.exponent += std::atoi(exponent.c_str());
  } else if (mantissa.find('.') != std::string::npos) {
    out.wellFormed = mantissa.back() != '0' && mantissa.back() != '.';
  }
  return out;
}

// No decimal with fewer significant digits reads back as the value: the
// candidates are the value rounded to one digit less and its two neighbours
// in the last place.
bool shortest(double value, const std::string& g) {
  const std::size_t count = digitsOf(g).digits.size();
  if (count <= 1) {
    return true;
  }
  char buffer[64];
  // One digit stands before the point, so count - 2 after it makes count - 1 in all. For 0.126,
  // count is 3 and the text is 1.3e-01.
  std::snprintf(buffer, sizeof buffer, "%.*e", static_cast<int>(count) - 2, std::fabs(value));
  const std::string rounded = buffer;
  const std::size_t e = rounded.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (rounded[i] != '.') {
      digits += rounded[i];
    }
  }
  const long long base = std::stoll(digits);
  // Rescales so that the digits can be used as a whole number: 1.3e-01 becomes 13 with exponent -1
  // - 2 + 1 = -2, and the candidates are 12e-2, 13e-2 and 14e-2.
  const int exponent = std::atoi(rounded.c_str() + e + 1) - static_cast<int>(digits.size()) + 1;
  for (long long candidate = base - 1; candidate <= base + 1; ++candidate) {
    std::snprintf(buffer, sizeof buffer, "%llde%d", candidate, exponent);
    if (std::strtod(buffer, nullptr) == std::fabs(value)) {
      return false;
    }
  }
  return true;
}

void checkNumbers(double value, int fractionDigits) {
  const std::string g = formatG(value);
  if (std::isnan(value)) {
    FUZZ_CHECK(g == "NaN", g);
    return;
  }
  if (std::isinf(value)) {
    FUZZ_CHECK(g == (value > 0 ? "+Inf" : "-Inf"), g);
    return;
  }
  double back = 0;
  const auto [end, ec] = std::from_chars(g.data(), g.data() + g.size(), back);
  FUZZ_CHECK(ec == std::errc{} && end == g.data() + g.size(), g);
  // Compares bits, not values, but lets a zero read back as a zero of either sign.
  FUZZ_CHECK(std::memcmp(&back, &value, sizeof value) == 0 || (value == 0 && back == 0), g);
  // Zero has no significant digit, so the checks on digits and layout do not apply to it.
  if (value != 0) {
    FUZZ_CHECK(shortest(value, g), g);
    const Digits layout = digitsOf(g);
    FUZZ_CHECK(layout.wellFormed, g);
    // 999999 has exponent 5 and stays fixed-point, while 1000000 has 6 and must read 1e+06; at the
    // small end 0.0001 is still fixed-point.
    FUZZ_CHECK(layout.exponentForm == (layout.exponent < -4 || layout.exponent >= 6), g);
  }
  // Room for the longest case: 309 digits before the point for the largest double, a sign, a
  // point, up to 9 fraction digits and the ending NUL.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", fractionDigits, value);
  FUZZ_CHECK(formatFixed(value, fractionDigits) == buffer, formatFixed(value, fractionDigits) + " vs " + buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkQuote(text);
  if (size >= sizeof(double)) {
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    // The ninth byte picks 0 to 9 fraction digits; an input of exactly eight bytes gets 6.
    const int fractionDigits = size > sizeof(double) ? data[sizeof(double)] % 10 : 6;
    checkNumbers(value, fractionDigits);
  }
  // The text read as a number, so that seeds like "90.5" reach formatG too.
  double parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // from_chars stops at the first character that does not belong, so "90.5 s" still yields 90.5.
  // Texts with no number at the front, or one out of range, are skipped.
  if (ec == std::errc{} && end != text.data()) {
    checkNumbers(parsed, 6);
  }
  return 0;
}
