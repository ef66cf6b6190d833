#pragma once

#include <optional>
#include <string_view>

namespace virove::inline support {

// Reads a 64-bit float written as: optional sign, then decimal digits with an
// optional fraction and exponent, a hexadecimal float (0x1.8p3, exponent
// optional), or inf / infinity / nan in any letter case. Blanks anywhere or a
// value beyond the double range fail; a value that underflows reads as zero
// (or the nearest subnormal).
std::optional<double> parseFloat64(std::string_view text);

}  // namespace virove::inline support
