#pragma once

#include <string>

#include "test_support/temp_dir.h"

namespace virove::testing {

// Switches the whole process to a German locale (decimal comma) for the
// lifetime of the object, built with localedef into a temporary directory so
// that the machine needs only the locale sources. Back to "C" afterwards.
class ScopedCommaLocale {
 public:
  ScopedCommaLocale();
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;
  ~ScopedCommaLocale();

  bool active() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  TempDir dir_;
  std::string problem_;
};

}  // namespace virove::testing
