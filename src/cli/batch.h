#pragma once

#include "config/config.h"

namespace virove {

// Batch mode: reads the whole CSV list named by -input, then makes one clip
// per row, in file order, each written to -target.
void runBatchMode(const Config& config);

}  // namespace virove
