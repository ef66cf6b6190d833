#pragma once

#include <optional>
#include <string>
#include <utility>

namespace virove {

// An error is a message text; a layer that adds context wraps the inner text
// into its own format.
struct Error {
  std::string message;
};

using MaybeError = std::optional<Error>;

}  // namespace virove
