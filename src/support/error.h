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

// A result together with an error that is absent on success.
template <typename T>
struct WithError {
  T value{};
  MaybeError err;
};

}  // namespace virove
