#include "cli/entry.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "batch/batch.h"
#include "batch/batch_folder.h"
#include "cli/command_checks.h"
#include "cli/detect_time.h"
#include "cli/flag_set.h"
#include "cli/hints.h"
#include "cli/option_registration.h"
#include "clip/capture.h"
#include "clip/recordings_cut.h"
#include "clip/request_faults.h"
#include "clip/transcode.h"
#include "config/config.h"
#include "config/options.h"
#include "overlay/font.h"
#include "progress/terminal_lines.h"
#include "support/console.h"
#include "support/files.h"
#include "support/float_parse.h"
#include "support/host.h"
#include "support/logger.h"
#include "support/terminal.h"

namespace virove::inline cli {
namespace {

constexpr int kUsageExitStatus = 2;

// The job every mode starts from: -input, -target, the offsets, the clock and
// the configuration.
ClipJob clipJobFromOptions(const Options& opts, const Config& config) {
  ClipJob job;
  job.inputFile = opts.inputPath;
  job.outputFile = opts.targetPath;
  job.cutFrom = opts.cutTimeBegin;
  job.cutTo = opts.cutTimeEnd;
  job.printTimestamp = opts.printTimestamp;
  job.metadataTimezone = opts.videoMetadataTimezone;
  job.config = config;
  return job;
}

MaybeError runSingleClipMode(const MediaTools& tools, const Options& opts, ClipJob job) {
  Expected<double> size = parseTargetSize(opts.targetVideoSize);
  if (!size) {
    return std::move(size).error();
  }
  job.targetSize = *size;
  return makeClip(tools, job);
}

// The one place a failed run ends: its error line, then the hints for it on
// a terminal (after an interruption only the one on resuming a batch into a
// folder); returns the exit status.
int endRun(const Error& error, HintContext& hintContext) {
  // On a terminal a failed tool's line is its cause; its command follows.
  const bool terminal = stderrIsTerminal();
  logMessage(LogLevel::Error, terminal && !error.brief.empty() ? error.brief : error.message);
  if (error.kind == ErrorKind::Interrupted) {
    for (const std::string& hint :
         interruptionHints(hintContext.batch && isFolder(hintContext.targetPath) == true)) {
      writeTerminalNote(hint);
    }
    std::fflush(stdout);
    return 128 + error.signal;
  }
  if (terminal) {
    for (const std::string& line : failureDetails(error)) {
      writeTerminalNote(line);
    }
    notePathFacts(hintContext);
    for (const std::string& hint : failureHints(error, hintContext)) {
      writeTerminalNote(hint);
    }
    if (hintContext.noArguments) {
      for (const std::string& line : usageSummary("virove")) {
        writeTerminalNote(line);
      }
    }
  }
  std::fflush(stdout);
  return 1;
}

MaybeError runMode(const MediaTools& tools, const Options& opts, const ClipJob& job, HintContext& hintContext) {
  if (opts.modeTestFontPath) {
    runFontPathTestMode();
    return {};
  }
  if (opts.batchMode) {
    return runBatchMode(tools, job, &hintContext.failedRow);
  }
  if (opts.detectTimeMode) {
    return runDetectTimeMode(tools, job);
  }
  if (opts.screenshotMode) {
    // A still is taken at the cut-from offset, which is its end as well.
    ClipJob still = job;
    still.cutTo = still.cutFrom;
    return takeStill(tools, still);
  }
  return runSingleClipMode(tools, opts, job);
}

}  // namespace

Expected<double> parseTargetSize(const std::string& text) {
  const std::optional<double> size = parseFloat64(text);
  if (!size) {
    return Error{fmt::format("parse target size '{}' as float failed skip", text)}.because(kBadSize);
  }
  return *size;
}

void runFontPathTestMode() {
  logInfo("Running in OS={}", hostOsName(kBuildHost));
  for (const char* path :
       {"/Library/Fonts/Arial.ttf", "/Library/Fonts/Arial Unicode.ttf", "C:\\Windows\\Fonts\\arial.ttf"}) {
    if (!getExistedFont({path})) {
      logInfo("path={} not existed", path);
    } else {
      logInfo("path={} existed", path);
    }
  }
}

namespace {

int runProgram(const std::vector<std::string>& argv, HintContext& hintContext) {
  // The option values live here: modes get what they need in the clip job.
  Options opts;
  FlagSet flags;
  registerOptions(flags, opts);
  const std::string programName = argv.empty() ? "virove" : argv[0];
  const std::vector<std::string> args(argv.empty() ? argv.end() : argv.begin() + 1, argv.end());
  if (const auto failure = flags.parse(args)) {
    std::string out;
    if (!failure->message.empty()) {
      out = failure->message + "\n";
    }
    out += flags.usage(programName);
    sharedConsole().writeErr(out);
    // Below the listing, where it is still in sight.
    if (const auto hint = closestOptionHint(*failure, flags.names())) {
      writeTerminalNote(*hint);
    }
    return kUsageExitStatus;
  }
  // On a terminal, what of the command line would not be used as meant is
  // said before any work; the worst of it stops the run there.
  if (stderrIsTerminal()) {
    const CommandCheck check = checkCommandLine(args, flags, opts);
    for (const std::string& line : check.lines) {
      writeTerminalNote(line);
    }
    if (check.refuse) {
      return kUsageExitStatus;
    }
  }
  hintContext.ffmpegBin = opts.ffmpegBin;
  hintContext.ffprobeBin = opts.ffprobeBin;
  hintContext.noArguments = args.empty();
  hintContext.batch = opts.batchMode;
  hintContext.screenshot = opts.screenshotMode;
  hintContext.inputPath = opts.inputPath;
  hintContext.targetPath = opts.targetPath;
  hintContext.cutFrom = opts.cutTimeBegin;
  hintContext.cutTo = opts.cutTimeEnd;
  hintContext.size = opts.targetVideoSize;

  if (opts.debugMode) {
    logInfo("DEBUG MODE enabled");
    setLogThreshold(LogLevel::Debug);
  }
  const Config config = parseConfig(opts);
  logDebug("Info print timestamp: {}", opts.printTimestamp ? "true" : "false");

  ProcessRunner runner;
  const MediaTools tools{runner, opts.ffprobeBin, opts.ffmpegBin, sharedConsole()};
  if (const MaybeError err = runMode(tools, opts, clipJobFromOptions(opts, config), hintContext)) {
    return endRun(*err, hintContext);
  }
  return 0;
}

}  // namespace

int runEntry(const std::vector<std::string>& argv) {
  HintContext hintContext;
  try {
    return runProgram(argv, hintContext);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // Whatever needed the memory has been unwound and freed by now, so the line
  // itself can be written.
  return endRun(Error{"out of memory", ErrorKind::OutOfMemory}, hintContext);
}

}  // namespace virove::inline cli
