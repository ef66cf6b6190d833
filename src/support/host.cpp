/*
 * Answers for the Darwin flavour before looking at the compiler's platform macros, so those decide
 * the name for the other flavour alone.
 */
#include "support/host.h"

namespace virove::inline support {

std::string_view hostOsName(HostFlavour flavour) {
  if (flavour == HostFlavour::Darwin) {
    return "darwin";
  }
#if defined(__linux__)
  return "linux";
#elif defined(__FreeBSD__)
  return "freebsd";
#elif defined(__OpenBSD__)
  return "openbsd";
#elif defined(__NetBSD__)
  return "netbsd";
#elif defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "unknown";
#endif
}

}  // namespace virove::inline support
