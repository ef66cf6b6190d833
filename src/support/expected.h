#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "support/error.h"

namespace virove::inline support {

// Either a value or an error, never both: the shape of C++23's
// std::expected<T, Error>, which the compilers this builds with (clang 14 for
// the fuzzing harnesses among them) do not all offer yet. A result with no
// value is a MaybeError.
template <typename T>
class Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  Error& error() & {
    assert(!has_value());
    return std::get<1>(state_);
  }
  const Error& error() const& {
    assert(!has_value());
    return std::get<1>(state_);
  }
  Error&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(state_));
  }

  // Holds a value equal to `value`.
  friend bool operator==(const Expected& expected, const T& value) {
    return expected.has_value() && expected.value() == value;
  }

 private:
  std::variant<T, Error> state_;
};

}  // namespace virove::inline support
