/*
 * Turns a CSV list into clips. The whole list is read and parsed before the first clip, so a list
 * that cannot be parsed ends the run with nothing made. An existing folder as target hands all
 * records to the folder run; otherwise the rows are made here one after another, each with the
 * same target path. In that loop a row with too few fields or an unreadable size is logged and
 * skipped, while a clip that fails ends the run.
 */
#include "cli/batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "cli/batch_folder.h"
#include "config/options.h"
#include "overlay/encode_progress.h"
#include "overlay/transcode.h"
#include "support/csv_reader.h"
#include "support/float_parse.h"
#include "support/logger.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

namespace virove {
namespace {

// Reads the whole file; returns the errno of a failing read, or 0.
int readAll(int fd, std::string& out) {
  std::array<char, 65536> chunk{};
  while (true) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got == 0) {
      return 0;
    }
    if (got < 0) {
      // A signal that arrives before any byte was read makes the call fail with EINTR; it is
      // repeated, and the text gathered so far stays.
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    out.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

MaybeError runBatchMode(const MediaTools& tools, const Config& config) {
  const Options& opts = options();
  // The list stays open until the last row is done.
  UniqueFd list(::open(opts.inputPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (list.get() < 0) {
    return Error{fmt::format("open CSV path failed: open {}: {}\n", opts.inputPath, describeErrno(errno)),
                 ErrorKind::Io};
  }
  std::string text;
  // The errno comes back as a value, so closing the list first cannot change the code reported.
  if (const int readErrno = readAll(list.get(), text); readErrno != 0) {
    list.reset();
    return Error{fmt::format("read CSV failed: read {}: {}\n", opts.inputPath, describeErrno(readErrno)),
                 ErrorKind::Io};
  }
  const Expected<std::vector<CsvRecord>> records = readCsv(text);
  if (!records) {
    list.reset();
    return Error{"read CSV failed: " + records.error().message + "\n"};
  }
  if (isFolder(opts.targetPath)) {
    FolderBatchCounts counts = runBatchIntoFolder(tools, *records, opts.targetPath, config);
    list.reset();
    if (counts.interruption) {
      return std::move(counts.interruption);
    }
    return finishBatchIntoFolder(counts, opts.targetPath);
  }
  const std::size_t rowCount = records->size();
  std::size_t rowNumber = 0;
  for (const CsvRecord& record : *records) {
    // Counted before the row is checked, so skipped rows keep their number: with row 2 of 3
    // skipped, the last one still shows as 3 of 3.
    setProgressRow(BatchRow{++rowNumber, rowCount});
    const std::vector<std::string>& fields = record.fields;
    if (fields.size() < 4) {
      logError("CSV record on line {} has {} field(s), 4 needed (input, cut-from, cut-to, size), skip",
               record.line, fields.size());
      continue;
    }
    const std::optional<double> size = parseFloat64(fields[3]);
    if (!size) {
      logError("CSV record '{}' parse target size ({}) failed skip", fields[0], fields[3]);
      continue;
    }
    if (MaybeError err = process2(tools, fields[0], opts.targetPath, fields[1], fields[2], *size, config)) {
      return err;
    }
  }
  return {};
}

}  // namespace virove
