#include "batch/batch_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "batch/batch_folder_claim.h"
#include "batch/batch_folder_clashes.h"
#include "batch/clip_name.h"
#include "batch/row_faults.h"
#include "clip/clip_offset.h"
#include "clip/request_faults.h"
#include "clip/recordings_cut.h"
#include "clip/transcode.h"
#include "contract/row_outcome.h"
#include "process/interrupt_relay.h"
#include "process/tool_path.h"
#include "progress/terminal_lines.h"
#include "support/date_time.h"
#include "support/files.h"
#include "support/float_parse.h"
#include "support/logger.h"
#include "support/signal_names.h"
#include "support/system_error.h"
#include "support/terminal.h"
#include "support/text_format.h"

namespace virove::inline batch {
namespace {

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') {
    return folder + name;
  }
  return folder + "/" + name;
}

// While it lives, the encoder run virove-ffmpeg makes is told that its
// output argument `output` names a plain file this run made for it.
class OwnTargetForEncoder {
 public:
  explicit OwnTargetForEncoder(const std::string& output) { ::setenv(kOwnTargetVariable, output.c_str(), 1); }
  OwnTargetForEncoder(const OwnTargetForEncoder&) = delete;
  OwnTargetForEncoder& operator=(const OwnTargetForEncoder&) = delete;
  ~OwnTargetForEncoder() { ::unsetenv(kOwnTargetVariable); }
};

enum class RowOutcome { Made, Skipped, Failed, ClaimedElsewhere, Interrupted };

// The line that ends a batch a signal stopped while no tool ran.
Error interruptedBetweenRuns(int signal) {
  return Error{"interrupted by " + signalAbbreviation(signal) + " (" + signalDescription(signal) + ")",
               ErrorKind::Interrupted, {}, signal};
}

class FolderBatch {
 public:
  FolderBatch(const MediaTools& tools, std::string folder, const ClipJob& job, const ClipNameClashes& clashes,
              const RowOutcomeChannel& outcomes)
      : tools_(tools), folder_(std::move(folder)), job_(job), clashes_(clashes), outcomes_(outcomes) {}

  RowOutcome run(const CsvRecord& record, BatchRow batchRow) {
    clip_.clear();
    length_.reset();
    const Expected<FolderRow> row = readFolderRow(record);
    if (!row) {
      return failed(record, row.error().message);
    }
    if (outcomes_.open()) {
      length_ = askedLength(*row);
    }
    const std::string name =
        clipFileName({row->inputFile, row->fromNanoseconds, row->toNanoseconds, row->size, row->fromClock,
                      row->toClock});
    const std::string clip = joinPath(folder_, name);
    if (const std::optional<std::size_t> takenBy = clashes_.takenBy(record.line)) {
      return failed(record,
                    "clip name " + name + " is already taken by the row on line " + std::to_string(*takenBy));
    }
    if (outcomes_.open()) {
      clip_ = clip;
    }
    if (isThere(clip)) {
      return skipped(record, clip);
    }
    // A range or size that would make the encoder fail, or make a clip of
    // another size than asked, fails the row before its tools run. (An input
    // that is not there is named when its first probe fails, at once.)
    const ListRow listRow{record.line, row->inputFile, row->cutFrom, row->cutTo, record.fields[3]};
    if (const std::vector<std::string> faults = rowFaults(listRow, false); !faults.empty()) {
      std::string causes;
      for (const std::string& fault : faults) {
        causes += (causes.empty() ? "" : "; ") + fault;
      }
      return failed(record, causes);
    }
    if (const MaybeError unwritable = folderWritable(folder_)) {
      return failed(record, "cannot write into target folder " + folder_ + ": " + unwritable->message);
    }

    // Other runs may be making clips in this folder too: the row is made by
    // the run that claims it, under a name of its own until it is complete.
    Expected<ClaimAttempt> attempt = claimRow(joinPath(folder_, clipClaimFileName(name)));
    if (!attempt) {
      return failed(record, attempt.error().message);
    }
    if (!attempt->claim) {
      logInfo("CSV row on line {}: {} is claimed elsewhere ({} holds {}), skipped", record.line, clip,
              attempt->heldBy, joinPath(folder_, clipClaimFileName(name)));
      send(record, RowOutcomeKind::Claimed, std::nullopt, attempt->heldBy + " holds it");
      return RowOutcome::ClaimedElsewhere;
    }
    const RowClaim& claim = *attempt->claim;
    if (!attempt->tookOverFrom.empty()) {
      logInfo("CSV row on line {}: took over {}, left by {} which has ended", record.line, claim.path(),
              attempt->tookOverFrom);
    }
    const std::string partial = joinPath(folder_, partialClipFileName(name));
    // Made by another run between the look above and the claim.
    if (isThere(clip)) {
      return skipped(record, clip);
    }
    if (MaybeError refused = makePartial(partial)) {
      return failed(record, refused->message);
    }

    ClipJob job = job_;
    job.inputFile = row->inputFile;
    job.outputFile = partial;
    job.cutFrom = row->fromClock.empty() ? CutOffset(row->cutFrom, row->from) : CutOffset(row->cutFrom);
    job.cutTo = row->fromClock.empty() ? CutOffset(row->cutTo, row->to) : CutOffset(row->cutTo);
    job.targetSize = row->size;
    job.row = batchRow;
    MaybeError err;
    {
      const OwnTargetForEncoder own(toolPathArgument(partial));
      job.shownOutput = clip;
      err = makeClip(tools_, job);
    }
    if (err) {
      removeUnfinished(partial);
      // An interruption, or standard output gone, ends the whole run.
      if (err->kind == ErrorKind::Interrupted || err->kind == ErrorKind::Io) {
        interruption_ = std::move(err);
        return RowOutcome::Interrupted;
      }
      return failedRun(record, *err, listRow);
    }
    // The rename is the row's point of no return: a signal noted before it
    // leaves no clip, one that comes during it waits for the next row.
    FileStatus placed;
    {
      const HeldInterrupts held;
      if (const int signal = InterruptRelay::firstInterrupt()) {
        removeUnfinished(partial);
        interruption_ = interruptedBetweenRuns(signal);
        return RowOutcome::Interrupted;
      }
      if (MaybeError notPlaced = putInPlace(partial, clip, placed)) {
        return failed(record, notPlaced->message);
      }
    }
    logInfo("CSV row on line {} made {}", record.line, clip);
    send(record, RowOutcomeKind::Made, placed.size, "");
    return RowOutcome::Made;
  }

  // The error of the row an interruption stopped.
  MaybeError takeInterruption() { return std::move(interruption_); }

  // A row read as the list's header.
  void header(const CsvRecord& record) {
    send(record, RowOutcomeKind::Header, std::nullopt, "");
  }

 private:
  static bool isThere(const std::string& path) {
    const Expected<bool> there = pathExists(path);
    return there && *there;
  }

  // The range a row asks for, in microseconds (its offsets are whole ones).
  static std::optional<std::int64_t> askedLength(const FolderRow& row) {
    std::int64_t nanoseconds = 0;
    if (__builtin_sub_overflow(row.toNanoseconds, row.fromNanoseconds, &nanoseconds)) {
      return std::nullopt;
    }
    return nanoseconds / 1000;
  }

  RowOutcome skipped(const CsvRecord& record, const std::string& clip) {
    logInfo("CSV row on line {}: {} is already there, skipped", record.line, clip);
    if (outcomes_.open()) {
      std::optional<std::uint64_t> size;
      if (const Expected<std::uintmax_t> bytes = regularFileSize(clip)) {
        size = static_cast<std::uint64_t>(*bytes);
      }
      send(record, RowOutcomeKind::Skipped, size, "");
    }
    return RowOutcome::Skipped;
  }

  // The row's record for virove-batch, when it asked for them.
  void send(const CsvRecord& record, RowOutcomeKind outcome, std::optional<std::uint64_t> size,
            const std::string& cause) const {
    if (outcomes_.open()) {
      outcomes_.send(RowOutcomeRecord{record.line, outcome, clip_, size, length_, cause});
    }
  }

  // Only a partial clip of this run's user, a plain file: the claim keeps
  // every other run away from it, and a clip at the clip name is never
  // touched. Whatever someone else put at the name is left to them.
  static void removeUnfinished(const std::string& partial) {
    const Expected<FileStatus> entry = entryStatus(partial);
    if (entry && isOwnPlainFile(*entry) && !removeFile(partial)) {
      logInfo("removed the unfinished {}", partial);
    }
  }

  // Makes the row's partial clip as a new, empty file of this run, which the
  // encoder then writes (virove-ffmpeg replaces it, plain ffmpeg writes into
  // it): a link or another user's file put at the name beforehand is never
  // written through, even in a folder others may write in, and the name
  // holds this run's file from now on (in a sticky folder nobody else can
  // take it away). What an earlier run of this user left there, which the
  // claim now held shows to have ended, is removed first.
  static MaybeError makePartial(const std::string& partial) {
    if (const Expected<FileStatus> entry = entryStatus(partial)) {
      if (!isOwnPlainFile(*entry)) {
        return takenBySomeoneElse(partial, *entry);
      }
      removeUnfinished(partial);
    }
    if (const MaybeError unmade = createNewFile(partial)) {
      if (unmade->errnum == EEXIST) {
        if (const Expected<FileStatus> entry = entryStatus(partial)) {
          return takenBySomeoneElse(partial, *entry);
        }
      }
      return Error{"cannot make " + partial + ": " + unmade->message};
    }
    return {};
  }

  // Renames the finished partial clip to the clip name, once it is seen to
  // be this run's own plain file with something in it; afterwards the clip
  // name must hold that very file. Whatever else was put at the partial name
  // meanwhile is never passed off as the clip: should the rename have moved
  // it to the clip name, it is taken away again.
  static MaybeError putInPlace(const std::string& partial, const std::string& clip, FileStatus& made) {
    const Expected<FileStatus> entry = entryStatus(partial);
    if (!entry) {
      return Error{"cannot rename " + partial + " to " + clip + ": " + entry.error().message};
    }
    made = *entry;
    if (!isOwnPlainFile(made)) {
      return Error{partial + " is no longer the file this run made (it is " + describeOthersEntry(made) +
                   "), so it is not taken for the clip"};
    }
    if (made.size == 0) {
      removeUnfinished(partial);
      return Error{"the encoder wrote nothing to " + partial};
    }
    if (::rename(partial.c_str(), clip.c_str()) != 0) {
      const int cause = errno;
      removeUnfinished(partial);
      return Error{"cannot rename " + partial + " to " + clip + ": " + describeErrno(cause)};
    }
    const Expected<FileStatus> placed = entryStatus(clip);
    if (!placed || placed->link || !sameFile(*placed, made)) {
      [[maybe_unused]] const MaybeError gone = removeFile(clip);
      return Error{partial + " was replaced just before it was renamed to " + clip +
                   ", so that name was cleared again instead of holding the clip"};
    }
    return {};
  }

  static bool isOwnPlainFile(const FileStatus& entry) {
    return !entry.link && entry.regular && entry.owner == ::geteuid();
  }

  static Error takenBySomeoneElse(const std::string& partial, const FileStatus& entry) {
    return Error{partial + " is taken by " + describeOthersEntry(entry) +
                 " this run did not make; nothing is written through it"};
  }

  RowOutcome failed(const CsvRecord& record, const std::string& message) {
    const std::string input = record.fields.empty() ? std::string() : record.fields[0];
    logError("CSV row on line {} ('{}') failed: {}", record.line, input, message);
    send(record, RowOutcomeKind::Failed, std::nullopt, message);
    return RowOutcome::Failed;
  }

  // A row whose tool failed: its short cause in the line that counts it
  // (virove-batch carries it into its summary and report), then on a
  // terminal the tool's last lines and command, elsewhere the whole error.
  RowOutcome failedRun(const CsvRecord& record, const Error& error, const ListRow& row) {
    const std::optional<std::string> shortCause = rowShortCause(error, row);
    const RowOutcome outcome = failed(record, shortCause ? *shortCause : error.message);
    if (stderrIsTerminal()) {
      for (const std::string& line : failureDetails(error)) {
        writeTerminalNote(line);
      }
    } else if (shortCause) {
      logInfo("CSV row on line {}, the whole error: {}", record.line, error.message);
    }
    return outcome;
  }

  const MediaTools& tools_;
  std::string folder_;
  const ClipJob& job_;
  const ClipNameClashes& clashes_;
  const RowOutcomeChannel& outcomes_;
  MaybeError interruption_;
  // The clip and asked length of the row at hand, for its record.
  std::string clip_;
  std::optional<std::int64_t> length_;
};

}  // namespace

namespace {

// A row's range on the clock: named by its dates and times as written, long
// the time between them (a time the clocks showed twice counts at its
// first).
Expected<FolderRow> readClockRange(FolderRow row) {
  if (std::optional<std::string> fault = clockRangeFault(row.cutFrom, row.cutTo)) {
    return Error{std::move(*fault)};
  }
  const WrittenTime from = *parseWrittenTime(row.cutFrom);
  const WrittenTime to = *parseWrittenTime(row.cutTo);
  row.fromClock = clockLabel(from);
  row.toClock = clockLabel(to);
  const TimeValue start = instantsOf(from).front();
  const TimeValue end = instantsOf(to).front();
  std::int64_t seconds = 0;
  if (__builtin_sub_overflow(end.unixSeconds(), start.unixSeconds(), &seconds) ||
      __builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &row.toNanoseconds) ||
      __builtin_add_overflow(row.toNanoseconds, end.nanoseconds() - start.nanoseconds(), &row.toNanoseconds)) {
    return Error{"the range from " + row.cutFrom + " to " + row.cutTo + " is too long"};
  }
  return row;
}

}  // namespace

Expected<FolderRow> readFolderRow(const CsvRecord& record) {
  const std::vector<std::string>& fields = record.fields;
  if (fields.size() < 4) {
    return Error{std::to_string(fields.size()) + " field(s), 4 needed (input, cut-from, cut-to, size)"};
  }
  FolderRow row{fields[0], fields[1], fields[2], 0, 0, 0, {}, {}, {}, {}};
  const std::optional<double> size = parseFloat64(fields[3]);
  if (!size) {
    return Error{"parse target size (" + fields[3] + ") failed"}.because(kBadSize);
  }
  row.size = *size;
  if (looksLikeDateTime(fields[1]) || looksLikeDateTime(fields[2])) {
    return readClockRange(std::move(row));
  }
  Expected<ClipOffset> from = parseClipOffset(fields[1]);
  if (!from) {
    return withContext("Parse time error: ", std::move(from).error());
  }
  Expected<ClipOffset> to = parseClipOffset(fields[2]);
  if (!to) {
    return withContext("Parse time error: ", std::move(to).error());
  }
  row.fromNanoseconds = from->nanoseconds();
  row.toNanoseconds = to->nanoseconds();
  row.from = *from;
  row.to = *to;
  return row;
}

bool isHeaderRow(const CsvRecord& record, std::size_t index) {
  const std::vector<std::string>& fields = record.fields;
  return index == 0 && fields.size() >= 4 && !parseClipOffset(fields[1]) && !parseClipOffset(fields[2]) &&
         !parseFloat64(fields[3]);
}

namespace {

FolderBatchCounts runRows(const MediaTools& tools, const ListRows& rows, const std::string& folder,
                          const ClipJob& job) {
  // SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught from here on: one that
  // comes while a tool runs is passed on to it and fails that run as
  // interrupted, one that comes between runs is passed on to the next tool,
  // or found before the next row or rename. Either way the row at hand takes
  // its partial clip and claim along in ordinary code, and the batch ends
  // with the signal.
  InterruptRelay::relayForProcess();
  const ClipNameClashes clashes(rows);
  const RowOutcomeChannel outcomes = RowOutcomeChannel::fromEnvironment();
  FolderBatch batch(tools, folder, job, clashes, outcomes);
  FolderBatchCounts counts;
  std::size_t i = 0;
  rows.forEach([&](const CsvRecord& record, const CsvPosition&) {
    if (const int signal = InterruptRelay::firstInterrupt()) {
      counts.interruption = interruptedBetweenRuns(signal);
      return false;
    }
    const std::size_t index = i++;
    if (isHeaderRow(record, index)) {
      logInfo("CSV line {} read as the header", record.line);
      batch.header(record);
      return true;
    }
    switch (batch.run(record, BatchRow{index + 1, rows.size()})) {
      case RowOutcome::Made:
        ++counts.made;
        break;
      case RowOutcome::Skipped:
        ++counts.skipped;
        break;
      case RowOutcome::Failed:
        ++counts.failed;
        break;
      case RowOutcome::ClaimedElsewhere:
        ++counts.claimedElsewhere;
        break;
      case RowOutcome::Interrupted:
        counts.interruption = batch.takeInterruption();
        return false;
    }
    return true;
  });
  if (const int signal = InterruptRelay::firstInterrupt(); signal != 0 && !counts.interruption) {
    counts.interruption = interruptedBetweenRuns(signal);
  }
  return counts;
}

}  // namespace

FolderBatchCounts runBatchIntoFolder(const MediaTools& tools, const CsvText& list, const std::string& folder,
                                     const ClipJob& job) {
  return runRows(tools, CsvTextRows(list), folder, job);
}

FolderBatchCounts runBatchIntoFolder(const MediaTools& tools, const std::vector<CsvRecord>& records,
                                     const std::string& folder, const ClipJob& job) {
  return runRows(tools, RecordRows(records), folder, job);
}

MaybeError finishBatchIntoFolder(const FolderBatchCounts& counts, const std::string& folder) {
  std::string line = "batch into " + folder + ": " + std::to_string(counts.made) + " made, " +
                     std::to_string(counts.skipped) + " skipped, " + std::to_string(counts.failed) +
                     " failed";
  if (counts.claimedElsewhere > 0) {
    line += ", " + std::to_string(counts.claimedElsewhere) + " claimed elsewhere";
  }
  if (counts.failed > 0) {
    return Error{line, ErrorKind::ToolFailed};
  }
  logInfo("{}", line);
  return {};
}

}  // namespace virove::inline batch
