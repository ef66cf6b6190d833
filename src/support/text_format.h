#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace virove {

// Shortest decimal form that reads back as the same double; exponent form
// (two-digit exponent at least) below 1e-4 and from 1e6 on; +Inf, -Inf, NaN.
std::string formatG(double value);

// Fixed-point notation with `fractionDigits` digits, rounded to nearest from
// the exact binary value (ties to even); +Inf, -Inf, NaN for non-finite values.
std::string formatFixed(double value, int fractionDigits);

// Double-quoted text with backslash escapes for quotes, backslashes, control
// characters, invalid UTF-8 and non-printable code points.
std::string quote(std::string_view text);

// "[a b c]": the elements unquoted, separated by single spaces.
std::string renderList(const std::vector<std::string>& items);

// The elements joined by single spaces, unquoted.
std::string joinWords(const std::vector<std::string>& items);

// Number of UTF-8 code points (an invalid byte counts as one).
std::size_t codePointCount(std::string_view text);

// Replaces every byte that is not part of a well-formed UTF-8 sequence with
// U+FFFD.
std::string toValidUtf8(std::string_view text);

}  // namespace virove
