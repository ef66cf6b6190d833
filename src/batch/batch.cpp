#include "batch/batch.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <sys/stat.h>

#include "batch/batch_folder.h"
#include "clip/recordings_cut.h"
#include "clip/transcode.h"
#include "support/csv_reader.h"
#include "support/files.h"
#include "support/float_parse.h"
#include "support/logger.h"
#include "support/system_error.h"
#include "support/terminal.h"
#include "support/unique_fd.h"

namespace virove::inline batch {
namespace {

// The largest batch list read: some 150,000 rows. A longer one, or a device
// that never ends (/dev/zero), is refused instead of filling the memory.
constexpr std::size_t kLargestList = std::size_t{16} << 20;

// Whether `path` names the file open at `fd` (links followed, so that any
// spelling and any hard link counts).
bool namesOpenFile(const std::string& path, int fd) {
  struct stat named {};
  struct stat open {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// The first row that would run whose input is the file at `target` (links
// followed, compared by device and inode, as virove-ffmpeg compares its
// target with its input): its clip, or an earlier row's, would be written
// over the recording before that row reads it.
std::optional<CsvRecord> rowReadingTarget(const CsvText& records, const std::string& target) {
  const Expected<FileStatus> written = fileStatus(target);
  if (!written) {
    return std::nullopt;
  }
  std::optional<std::string> previous;
  CsvPosition at = records.start();
  CsvRecord record;
  while (records.read(at, record)) {
    const std::vector<std::string>& fields = record.fields;
    if (fields.size() < 4 || !parseFloat64(fields[3])) {
      continue;  // never runs
    }
    if (previous && *previous == fields[0]) {
      continue;  // the same input as the row before: already compared
    }
    previous = fields[0];
    if (const Expected<FileStatus> input = fileStatus(fields[0]); input && sameFile(*written, *input)) {
      return record;
    }
  }
  return std::nullopt;
}

// On a terminal, before the first row's tools run: each row that will not
// make the clip it asks for, with its line, in a single clip's words. The
// rows run as they always do (a batch to a file stops at the first that
// fails).
void warnAboutRows(const CsvText& records) {
  if (!stderrIsTerminal()) {
    return;
  }
  CsvPosition at = records.start();
  CsvRecord record;
  while (records.read(at, record)) {
    const std::vector<std::string>& f = record.fields;
    if (f.size() < 4 || !parseFloat64(f[3])) {
      continue;  // skipped with an error line of its own
    }
    for (const std::string& fault : rowFaults(ListRow{record.line, f[0], f[1], f[2], f[3]}, true)) {
      writeTerminalNote(fmt::format("warning: CSV row on line {} ('{}'): {}", record.line, f[0], fault));
    }
  }
}

}  // namespace

std::optional<std::string> foreignSeparator(const CsvText& records) {
  bool semicolons = false;
  bool tabs = false;
  CsvPosition at = records.start();
  CsvRecord record;
  while (records.read(at, record)) {
    if (record.fields.size() >= 4) {
      return std::nullopt;
    }
    std::size_t semicolonCount = 0;
    std::size_t tabCount = 0;
    for (const std::string& field : record.fields) {
      semicolonCount += static_cast<std::size_t>(std::count(field.begin(), field.end(), ';'));
      tabCount += static_cast<std::size_t>(std::count(field.begin(), field.end(), '\t'));
    }
    semicolons = semicolons || semicolonCount >= 3;
    tabs = tabs || tabCount >= 3;
  }
  if (semicolons) {
    return "\";\"";
  }
  if (tabs) {
    return "tabs";
  }
  return std::nullopt;
}

MaybeError runBatchMode(const MediaTools& tools, const ClipJob& job, std::optional<ListRow>* failedRow) {
  const std::string& listPath = job.inputFile;
  const std::string& target = job.outputFile;
  // The list stays open until the last row is done.
  Expected<UniqueFd> opened = openForReading(listPath);
  if (!opened) {
    return Error{fmt::format("open CSV path failed: open {}: {}\n", listPath, opened.error().message),
                 ErrorKind::Io};
  }
  UniqueFd list = std::move(opened).value();
  std::string text;
  // A list's own size is taken at once, without the copies of a growing
  // buffer.
  struct stat status {};
  if (::fstat(list.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    text.reserve(std::min(static_cast<std::size_t>(status.st_size), kLargestList) + 1);
  }
  if (const MaybeError unread = readAll(list.get(), text, kLargestList)) {
    list.reset();
    if (unread->errnum == EFBIG) {
      return Error{fmt::format("read CSV failed: read {}: longer than {} MiB, the most a batch list may hold\n",
                               listPath, kLargestList >> 20),
                   ErrorKind::Io};
    }
    return Error{fmt::format("read CSV failed: read {}: {}\n", listPath, unread->message), ErrorKind::Io};
  }
  // Checked whole before any row; the rows are then read one at a time, so
  // that the list's memory stays that of its text.
  const Expected<CsvText> records = CsvText::check(text);
  if (!records) {
    list.reset();
    return Error{"read CSV failed: " + records.error().message + "\n"};
  }
  if (const std::optional<std::string> separator = foreignSeparator(*records)) {
    list.reset();
    return Error{fmt::format("CSV list {} is separated by {}: a batch list must be comma-separated, as in "
                             "input,cut-from,cut-to,size",
                             listPath, *separator)};
  }
  // Every row writes to -target: the first clip would replace the list.
  if (namesOpenFile(target, list.get())) {
    list.reset();
    return Error{fmt::format("target {} is the CSV list {} itself, refusing to write clips over it", target,
                             listPath)};
  }
  if (isFolder(target) == true) {
    FolderBatchCounts counts = runBatchIntoFolder(tools, *records, target, job);
    list.reset();
    if (counts.interruption) {
      return std::move(counts.interruption);
    }
    return finishBatchIntoFolder(counts, target);
  }
  if (const std::optional<CsvRecord> reading = rowReadingTarget(*records, target)) {
    list.reset();
    return Error{fmt::format("target {} is the input {} of the CSV row on line {}, refusing to write clips over it",
                             target, reading->fields[0], reading->line)};
  }
  warnAboutRows(*records);
  const std::size_t rowCount = records->recordCount();
  std::size_t rowNumber = 0;
  CsvPosition at = records->start();
  CsvRecord record;
  while (records->read(at, record)) {
    ++rowNumber;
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
    ClipJob clip = job;
    clip.inputFile = fields[0];
    clip.cutFrom = fields[1];
    clip.cutTo = fields[2];
    clip.targetSize = *size;
    clip.row = BatchRow{rowNumber, rowCount};
    if (MaybeError err = makeClip(tools, clip)) {
      if (failedRow) {
        *failedRow = ListRow{record.line, fields[0], fields[1], fields[2], fields[3]};
      }
      return err;
    }
  }
  return {};
}

}  // namespace virove::inline batch
