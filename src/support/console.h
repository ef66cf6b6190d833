#pragma once

#include <initializer_list>
#include <string_view>

#include "support/error.h"

namespace virove::inline support {

// Writes the text to standard output at once, unbuffered, so that it stands
// ahead of anything a child process writes later. A write that fails (a full
// disk, a closed descriptor) is an error of kind Io that ends the run, since a
// caller reading standard output would otherwise take a missing or cut-off
// text for a result.
[[nodiscard]] MaybeError writeStdout(std::string_view text);
// The pieces one after another, flushed once: no joined copy of a large text.
// A failed write is reported as above.
[[nodiscard]] MaybeError writeStdout(std::initializer_list<std::string_view> pieces);

}  // namespace virove::inline support
