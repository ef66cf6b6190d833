#pragma once

#include "config/config.h"
#include "media/command_runner.h"

namespace virove {

// Batch mode: reads the whole CSV list named by -input, then makes one clip
// per row, in file order, each written to -target. When -target is an existing
// folder, each row's clip goes into it under its own name instead, rows whose
// clip is there are skipped and failing rows do not stop the run
// (batch_folder). The error is the line that ends the run.
MaybeError runBatchMode(const MediaTools& tools, const Config& config);

}  // namespace virove
