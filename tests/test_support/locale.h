#pragma once

#include <optional>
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

// Sets TZ (the local zone) for the lifetime of the object and puts the old
// value back afterwards.
class ScopedLocalZone {
 public:
  explicit ScopedLocalZone(const char* zone);
  ScopedLocalZone(const ScopedLocalZone&) = delete;
  ScopedLocalZone& operator=(const ScopedLocalZone&) = delete;
  ~ScopedLocalZone();

 private:
  std::optional<std::string> saved_;
};

}  // namespace virove::testing
