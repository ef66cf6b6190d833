#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clip/clip_job.h"
#include "process/command_runner.h"
#include "support/csv_reader.h"
#include "support/expected.h"

namespace virove::inline batch {

// One list row read for a folder target.
struct FolderRow {
  std::string inputFile;
  std::string cutFrom;
  std::string cutTo;
  double size = 0;
  std::int64_t fromNanoseconds = 0;
  std::int64_t toNanoseconds = 0;
  // The offsets as read, handed to the clip job as they are.
  ClipOffset from;
  ClipOffset to;
  // A row cut by the clock: the labels of its dates and times (clockLabel),
  // and the offsets above 0 and the range's length.
  std::string fromClock;
  std::string toClock;
};

// Reads the four columns of a row; the error says what is wrong with it.
Expected<FolderRow> readFolderRow(const CsvRecord& record);

// A header row: the list's first record, whose cut-from, cut-to and size are
// all unreadable (input,cut-from,cut-to,size).
bool isHeaderRow(const CsvRecord& record, std::size_t index);

struct FolderBatchCounts {
  std::size_t made = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
  // Rows another run was making (its claim was there): left to that run.
  std::size_t claimedElsewhere = 0;
  // Set when an interruption (or standard output gone) stopped the batch at
  // a row: the line that ends the run.
  MaybeError interruption;
};

// Makes each row's clip in `folder` under the row's own name (clipFileName),
// skipping rows whose clip is already there and going on past rows that fail,
// each logged with its line. Several runs may share the folder: a row is made
// only by the run that claims it (claimRow), under its partial name
// (partialClipFileName) renamed to the clip name once complete, so that the
// clip name never holds an unfinished clip; rows claimed by another run are
// left to it. An interruption stops it at the row it stopped, whose
// partial clip and claim are removed. The list's records are read one at a
// time (ClipNameClashes tells up front which rows clash on a clip name).
FolderBatchCounts runBatchIntoFolder(const MediaTools& tools, const CsvText& list, const std::string& folder,
                                     const ClipJob& job);
// The same for records already read.
FolderBatchCounts runBatchIntoFolder(const MediaTools& tools, const std::vector<CsvRecord>& records,
                                     const std::string& folder, const ClipJob& job);

// Logs the count line ("batch into F: 1 made, 2 skipped, 0 failed", with
// ", 3 claimed elsewhere" after it when there were such rows), or returns it
// as the error that ends the run when a row failed.
MaybeError finishBatchIntoFolder(const FolderBatchCounts& counts, const std::string& folder);

}  // namespace virove::inline batch
