#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace virove::inline support {

// Shortest decimal form that reads back as the same double; exponent form
// (two-digit exponent at least) below 1e-4 and from 1e6 on; +Inf, -Inf, NaN.
std::string formatG(double value);

// Fixed-point notation with `fractionDigits` digits, rounded to nearest from
// the exact binary value (ties to even); +Inf, -Inf, NaN for non-finite values.
std::string formatFixed(double value, int fractionDigits);

// Double-quoted text with backslash escapes for quotes, backslashes, invalid
// UTF-8 and every code point that is not a graphic character of Unicode
// (letters, marks, numbers, punctuation, symbols, the ASCII space): \a \b \f
// \n \r \t \v, \xNN below U+0080 and for a byte that is not UTF-8, \uNNNN,
// \UNNNNNNNN.
std::string quote(std::string_view text);

// The inside of quote(text) (no enclosing quotes) for text[pos...], appended
// to `out` until at least `budget` bytes of text are used or the text ends.
// Returns the position reached, always at the start of a code point, so that
// a large text can be quoted piece by piece.
std::size_t appendQuotedPart(std::string_view text, std::size_t pos, std::size_t budget, std::string& out);

// "[a b c]": the elements unquoted, separated by single spaces.
std::string renderList(const std::vector<std::string>& items);

// The elements joined by single spaces, unquoted.
std::string joinWords(const std::vector<std::string>& items);

// Number of UTF-8 code points (an invalid byte counts as one).
std::size_t codePointCount(std::string_view text);

// Replaces every byte that is not part of a well-formed UTF-8 sequence with
// U+FFFD.
std::string toValidUtf8(std::string_view text);

// Appends the UTF-8 encoding of `cp` (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace virove::inline support
