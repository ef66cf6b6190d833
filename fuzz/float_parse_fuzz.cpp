// The -size reader (also the batch list's size column).
// - It accepts exactly the texts of its grammar whose value fits a double,
//   and reads them as strtod does in the C locale (a reference grammar below,
//   written apart from the reader's own).
// - Every finite double rendered by "%g" (formatG) reads back as itself.
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "support/float_parse.h"
#include "support/text_format.h"

using namespace virove;

namespace {

bool lowerEquals(const std::string& text, const char* word) {
  if (text.size() != std::strlen(word)) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != word[i]) {
      return false;
    }
  }
  return true;
}

// sign? ( inf | infinity | nan | 0x hexmantissa (p exp)? | decmantissa (e exp)? )
bool inGrammar(const std::string& text) {
  std::string body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    body.erase(0, 1);
  }
  if (lowerEquals(body, "inf") || lowerEquals(body, "infinity") || lowerEquals(body, "nan")) {
    return true;
  }
  bool hex = false;
  if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    hex = true;
    body.erase(0, 2);
  }
  const auto isDigit = [hex](char c) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  };
  std::size_t i = 0;
  std::size_t digits = 0;
  for (; i < body.size() && isDigit(body[i]); ++i) {
    ++digits;
  }
  if (i < body.size() && body[i] == '.') {
    for (++i; i < body.size() && isDigit(body[i]); ++i) {
      ++digits;
    }
  }
  if (digits == 0) {
    return false;
  }
  if (i == body.size()) {
    return true;
  }
  const char marker = hex ? 'p' : 'e';
  if (body[i] != marker && body[i] != marker - 'a' + 'A') {
    return false;
  }
  ++i;
  if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
    ++i;
  }
  const std::size_t exponentStart = i;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
    ++i;
  }
  return i > exponentStart && i == body.size();
}

std::optional<double> reference(const std::string& text) {
  if (!inGrammar(text)) {
    return std::nullopt;
  }
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  const double value = strtod_l(text.c_str(), nullptr, cLocale);
  const bool literalInfinity = text.find_first_of("iI") != std::string::npos;
  if (std::isinf(value) && !literalInfinity) {
    return std::nullopt;  // beyond the double range
  }
  return value;
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') == std::string::npos) {
    const auto parsed = parseFloat64(text);
    const auto expected = reference(text);
    FUZZ_CHECK(parsed.has_value() == expected.has_value(), fuzz::shown(text));
    if (parsed) {
      FUZZ_CHECK(same(*parsed, *expected), fuzz::shown(text));
    }
  }
  if (size >= sizeof(double)) {
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    const std::string rendered = formatG(value);
    const auto back = parseFloat64(rendered);
    FUZZ_CHECK(back.has_value(), rendered);
    FUZZ_CHECK(same(*back, value) || (value == 0 && *back == 0), rendered);
  }
  return 0;
}
