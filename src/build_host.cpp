// The one place where the host flavour is chosen. Each executable compiles
// this file on its own, so the library stays flavour-neutral and the tests can
// link both flavours.
#include "support/host.h"

namespace virove::inline support {

#if defined(VIROVE_HOST_DARWIN) || (defined(__APPLE__) && !defined(VIROVE_HOST_OTHER))
const HostFlavour kBuildHost = HostFlavour::Darwin;
#else
const HostFlavour kBuildHost = HostFlavour::Other;
#endif

}  // namespace virove::inline support
