#pragma once

#include "cli/flag_set.h"
#include "config/options.h"

namespace virove::inline cli {

// Binds the seventeen options to their values, in registration order.
void registerOptions(FlagSet& flags, Options& values);

}  // namespace virove::inline cli
