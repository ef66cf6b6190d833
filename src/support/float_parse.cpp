/*
 * Checks the spelling against a strict grammar first and lets the C library convert the text only
 * after that. The scanners share one position, which each moves past what it accepted, so they
 * must run in the order mantissa, exponent, end of text. What the grammar cannot see, a value too
 * large for a double, is caught after the conversion.
 */
#include "support/float_parse.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "port/port.h"
#include "support/ascii.h"

namespace virove::inline support {
namespace {

bool isDecimal(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c) { return isDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits, optional point and digits; at least one digit in all.
bool scanMantissa(std::string_view s, std::size_t& pos, bool (*digit)(char)) {
  // Counts digits on both sides of the point, so "5." and ".5" pass and "." fails.
  std::size_t count = 0;
  while (pos < s.size() && digit(s[pos])) {
    ++pos;
    ++count;
  }
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    while (pos < s.size() && digit(s[pos])) {
      ++pos;
      ++count;
    }
  }
  return count > 0;
}

// An absent exponent is a success; a letter with no digits after it, as in "1e+", fails. The
// digits are decimal for hexadecimal floats too.
bool scanExponent(std::string_view s, std::size_t& pos, char lower, char upper) {
  if (pos < s.size() && (s[pos] == lower || s[pos] == upper)) {
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      ++pos;
    }
    const std::size_t start = pos;
    while (pos < s.size() && isDecimal(s[pos])) {
      ++pos;
    }
    return pos > start;
  }
  return true;
}

bool wellFormed(std::string_view s) {
  std::size_t pos = 0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    ++pos;
  }
  const std::string_view body = s.substr(pos);
  if (equalsIgnoringAsciiCase(body, "inf") || equalsIgnoringAsciiCase(body, "infinity") ||
      equalsIgnoringAsciiCase(body, "nan")) {
    return true;
  }
  if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    pos += 2;
    return scanMantissa(s, pos, isHex) && scanExponent(s, pos, 'p', 'P') && pos == s.size();
  }
  return scanMantissa(s, pos, isDecimal) && scanExponent(s, pos, 'e', 'E') && pos == s.size();
}

}  // namespace

std::optional<double> parseFloat64(std::string_view text) {
  if (!wellFormed(text)) {
    return std::nullopt;
  }
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  // Not strtod: it follows the locale the process set (a decimal comma).
  const double value = port::strtodClassic(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) {
    return std::nullopt;
  }
  // ERANGE can also mean underflow, so the infinite result decides: "1e999" fails, while a typed
  // "inf" passes.
  if (errno == ERANGE && std::isinf(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace virove::inline support
