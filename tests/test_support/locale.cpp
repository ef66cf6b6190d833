/*
 * Changes the locale or the time zone of the whole process in a constructor and resets it in the
 * destructor, so code on other threads sees the change too.
 */
#include "test_support/locale.h"

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "test_support/process.h"

namespace virove::testing {

ScopedCommaLocale::ScopedCommaLocale() {
  const ProgramRun made =
      runProgram({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", dir_.file("de_DE.UTF-8")});
  if (made.exitStatus != 0) {
    problem_ = "localedef failed (is the locales package installed?): " + made.err;
    return;
  }
  ::setenv("LOCPATH", dir_.path().c_str(), 1);
  // LOCPATH has to be set by now, since setlocale looks there for the freshly built locale.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    problem_ = "setlocale(de_DE.UTF-8) failed";
  }
}

ScopedCommaLocale::~ScopedCommaLocale() {
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

ScopedLocalZone::ScopedLocalZone(const char* zone) {
  // The value is copied, as setenv may invalidate getenv's pointer; an unset TZ leaves saved_
  // empty, which makes the destructor unset it again.
  if (const char* saved = std::getenv("TZ")) {
    saved_ = saved;
  }
  ::setenv("TZ", zone, 1);
  ::tzset();
}

ScopedLocalZone::~ScopedLocalZone() {
  if (saved_) {
    ::setenv("TZ", saved_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace virove::testing
