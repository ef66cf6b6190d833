#pragma once

#include <string_view>

namespace virove::inline support {

// The operating system family the binary is built for. A few steps have one
// branch for macOS and one for any other system; the choice is made when the
// binary is linked (see build_host.cpp) and never tested at run time.
enum class HostFlavour { Darwin, Other };

extern const HostFlavour kBuildHost;

// "darwin" for the macOS flavour; otherwise the name of the system the
// compiler targets ("linux" here).
std::string_view hostOsName(HostFlavour flavour);

}  // namespace virove::inline support
