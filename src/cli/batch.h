#pragma once

#include "media/command_runner.h"
#include "overlay/clip_job.h"

namespace virove {

// Batch mode: reads the whole CSV list named by the job's input, then makes
// one clip per row, in file order, each written to the job's output (-target)
// with the job's other settings. When -target is an existing
// folder, each row's clip goes into it under its own name instead, rows whose
// clip is there are skipped and failing rows do not stop the run
// (batch_folder). The error is the line that ends the run.
MaybeError runBatchMode(const MediaTools& tools, const ClipJob& job);

}  // namespace virove
