#pragma once

#include <string>
#include <string_view>

namespace virove::inline support {

// '0' to '9', whatever the locale.
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Letter case for ASCII only: independent of the locale, other bytes unchanged.
constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

// `text` without the blanks and tabs at its ends.
constexpr std::string_view trimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// "No such file" -> "no such file".
inline std::string withLowerFirstLetter(std::string text) {
  if (!text.empty()) {
    text[0] = asciiLower(text[0]);
  }
  return text;
}

}  // namespace virove::inline support
