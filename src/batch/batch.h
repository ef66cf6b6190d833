#pragma once

#include <optional>

#include "batch/row_faults.h"
#include "clip/clip_job.h"
#include "process/command_runner.h"
#include "support/csv_reader.h"

namespace virove::inline batch {

// Batch mode: reads the whole CSV list named by the job's input, then makes
// one clip per row, in file order, each written to the job's output (-target)
// with the job's other settings. When -target is an existing
// folder, each row's clip goes into it under its own name instead, rows whose
// clip is there are skipped and failing rows do not stop the run
// (batch_folder). The error is the line that ends the run; when it is a
// row's, that row is left in `failedRow` (when given), for the hints.
//
// A list none of whose rows has four comma-separated fields, and one of whose
// rows has four or more separated by ";" or by tabs (as some spreadsheets
// export), is refused before any row.
MaybeError runBatchMode(const MediaTools& tools, const ClipJob& job,
                        std::optional<ListRow>* failedRow = nullptr);

// The separator of a list that uses another than the comma (";" or tabs, as
// named in a line), by the rule above; nothing for any other list.
std::optional<std::string> foreignSeparator(const CsvText& records);

}  // namespace virove::inline batch
