#include "cli/hints.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "clip/capture.h"
#include "clip/clip_offset.h"
#include "clip/request_faults.h"
#include "clip/transcode.h"
#include "probe/probe.h"
#include "probe/probe_metadata.h"
#include "process/child_process.h"
#include "process/tool_path.h"
#include "progress/encoder_report.h"
#include "progress/terminal_lines.h"
#include "support/files.h"
#include "support/float_parse.h"
#include "support/text_format.h"

namespace virove::inline cli {
namespace {

constexpr std::string_view kOurEncoder = "virove-ffmpeg";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The facts a row of the table is chosen by: the error and the run.
struct Failure {
  const Error& error;
  const HintContext& context;
};

// The tool whose program could not be found, with the option that sets it.
std::optional<std::string> missingToolHint(const Error& error, std::string_view tool, std::string_view option,
                                           const std::string& bin) {
  if (error.tool != bin) {
    return std::nullopt;
  }
  // A name with a "/" is used as it is; a bare name is looked up in PATH.
  if (contains(bin, "/")) {
    return fmt::format(
        "hint: {} does not exist; give the {} program with -{} (a bare name such as -{}={} is looked up in "
        "PATH)",
        bin, tool, option, option, tool);
  }
  return fmt::format("hint: no {} in the PATH directories; give the {} program's full path with -{}",
                     quote(bin), tool, option);
}

// A creation time in a camera's own format: the text found and where, as the
// decoder names them.
std::optional<std::string> recordingTime(const Failure& f) {
  if (!f.error.causedBy(kUnreadableRecordingTime)) {
    return std::nullopt;
  }
  return fmt::format(
      "hint: the recording time {} is not an RFC 3339 time (such as 2019-10-05T04:03:22Z); a clip or still "
      "can do without it: start the clock with -force-start-timestamp=<unix seconds>, or leave the clock out "
      "with -print-time=false",
      f.error.subject);
}

std::optional<std::string> missingTool(const Failure& f) {
  if (auto hint = missingToolHint(f.error, "ffprobe", "bin-ffprobe", f.context.ffprobeBin)) {
    return hint;
  }
  return missingToolHint(f.error, "ffmpeg", "bin-ffmpeg", f.context.ffmpegBin);
}

// ffprobe, run quietly on the input, failed without a word: the input is not
// there or not a video.
std::optional<std::string> unreadableInput(const Failure& f) {
  const HintContext& c = f.context;
  if (c.batch || !f.error.causedBy(kQuietProbeFailure)) {
    return std::nullopt;
  }
  if (c.inputPath.empty()) {
    return "hint: no -input given; name the video to cut, as in -input trip.mp4";
  }
  if (c.input == PathState::File) {
    return "hint: " + noVideoFault(c.inputPath, false);
  }
  if (std::optional<std::string> fault = inputFault(c.inputPath, c.input, false)) {
    return "hint: " + *fault;
  }
  return std::nullopt;
}

bool isEncoderFailure(const Error& error) {
  return error.causedBy(kClipEncodeFailed) || error.causedBy(kStillCaptureFailed);
}

// An encoder failure with the cut range the wrong way round, empty, or a
// size that is no size: the bitrate worked out from them is not positive.
std::optional<std::string> cutRangeOrSize(const Failure& f) {
  const HintContext& c = f.context;
  if (c.batch || c.screenshot || !f.error.causedBy(kClipEncodeFailed)) {
    return std::nullopt;
  }
  std::optional<std::string> fault = rangeFault(c.cutFrom, c.cutTo, false);
  if (!fault) {
    fault = sizeFault(c.size, false);
  }
  if (!fault) {
    return std::nullopt;
  }
  return "hint: " + *fault;
}

// virove-ffmpeg's refusal of a size no clip of this cut fits in, with the
// least bytes the clip can take. The size to ask for is the least whose whole
// kilobits a second (as the bitrate is worked out) still allow those bytes,
// rounded up to two figures.
std::optional<std::string> sizeTooSmall(const Failure& f) {
  const HintContext& c = f.context;
  if (c.batch || c.screenshot || !f.error.causedBy(kClipTooSmall)) {
    return std::nullopt;
  }
  const Expected<ClipOffset> from = parseClipOffset(c.cutFrom);
  const Expected<ClipOffset> to = parseClipOffset(c.cutTo);
  if (!from || !to || to->nanoseconds() <= from->nanoseconds()) {
    return std::nullopt;
  }
  const std::optional<double> bytes = parseFloat64(f.error.subject);
  if (!bytes || !(*bytes > 0) || *bytes > 1e15) {
    return std::nullopt;
  }
  const double seconds = static_cast<double>(to->nanoseconds() - from->nanoseconds()) / 1e9;
  const double kbps = std::ceil(*bytes * 8 / 1000 / seconds) + 0.5;
  double megabytes = kbps * seconds / 8192;
  const double unit = std::pow(10.0, std::floor(std::log10(megabytes)) - 1);
  megabytes = std::ceil(megabytes / unit) * unit;
  const std::string size = formatG(std::stod(fmt::format("{:.2g}", megabytes)));
  return fmt::format(
      "hint: this clip cannot be made smaller than about {} MB; ask for -size {} or more, or cut "
      "a shorter clip",
      size, size);
}

std::optional<std::string> unreadableSize(const Failure& f) {
  if (!f.error.causedBy(kBadSize)) {
    return std::nullopt;
  }
  // With no arguments the usage summary says it all.
  if (f.context.noArguments) {
    return std::nullopt;
  }
  if (f.context.size.empty()) {
    return "hint: no -size given; the size is a number of megabytes, as in -size 5";
  }
  return "hint: the size is a number of megabytes, as in -size 5";
}

std::optional<std::string> unreadableOffset(const Failure& f) {
  // A failed row's offsets are named with the row.
  if (!f.error.causedBy(kBadOffset) || f.context.failedRow) {
    return std::nullopt;
  }
  return "hint: " + std::string(kOffsetForms);
}

bool targetMissing(const HintContext& c) { return c.targetPath.empty() && !c.batch; }

std::optional<std::string> noTarget(const Failure& f) {
  if (!targetMissing(f.context) || !isEncoderFailure(f.error)) {
    return std::nullopt;
  }
  return f.context.screenshot ? "hint: no -target given; name the still to make, as in -target still.png"
                              : "hint: no -target given; name the clip to make, as in -target clip.mp4";
}

// ffmpeg picks the kind of file to write from the target's name.
std::optional<std::string> unwritableTarget(const Failure& f) {
  const HintContext& c = f.context;
  if (c.batch || targetMissing(c) || !isEncoderFailure(f.error)) {
    return std::nullopt;
  }
  if (c.target == PathState::Folder) {
    const std::string folder = c.targetPath.ends_with('/') ? c.targetPath : c.targetPath + "/";
    return fmt::format("hint: {} is a folder; -target takes a file name, as in -target {}",
                       shownPath(c.targetPath),
                       shownPath(folder + (c.screenshot ? "still.png" : "clip.mp4")));
  }
  // ffmpeg's words, or virove-ffmpeg's when it refuses such a target first.
  if (f.error.causedBy(kNoOutputFormat)) {
    return c.screenshot
               ? "hint: ffmpeg writes the kind of file the target's name ends in; name a still .png or "
                 ".jpg"
               : "hint: ffmpeg writes the kind of file the target's name ends in; name a clip .mp4";
  }
  return std::nullopt;
}

std::optional<std::string> noVideoToolbox(const Failure& f) {
  if (f.context.encoderIsOurs || targetMissing(f.context)) {
    return std::nullopt;
  }
  return std::string(
      "hint: this ffmpeg has no h264_videotoolbox encoder (only macOS builds do); use -bin-ffmpeg "
      "virove-ffmpeg, which encodes with libx264");
}

// The failures the table tells apart: the error's kind, with an ffmpeg that
// has no VideoToolbox encoder apart from the other tool failures.
enum class Case { ToolMissing, BadInput, ToolFailed, NoVideoToolbox, Other };

Case caseOf(const Error& error) {
  switch (error.kind) {
    case ErrorKind::ToolMissing:
      return Case::ToolMissing;
    case ErrorKind::BadInput:
      return Case::BadInput;
    case ErrorKind::ToolFailed:
      return error.causedBy(kNoVideoToolbox) ? Case::NoVideoToolbox : Case::ToolFailed;
    case ErrorKind::Interrupted:
    case ErrorKind::Io:
    case ErrorKind::OutOfMemory:
      break;
  }
  return Case::Other;
}

// One row per cause: the failures it answers and the hint, which looks
// closer (at the error's causes and the run) and may decline. At most one
// hint per row, in this order.
struct HintRule {
  Case answers;
  std::optional<std::string> (*hint)(const Failure&);
};

constexpr std::array kHintRules{
    HintRule{Case::ToolMissing, &missingTool},      HintRule{Case::BadInput, &recordingTime},
    HintRule{Case::ToolFailed, &unreadableInput},   HintRule{Case::ToolFailed, &noTarget},
    HintRule{Case::ToolFailed, &unwritableTarget},  HintRule{Case::NoVideoToolbox, &noTarget},
    HintRule{Case::ToolFailed, &cutRangeOrSize},    HintRule{Case::ToolFailed, &sizeTooSmall},
    HintRule{Case::BadInput, &unreadableSize},      HintRule{Case::BadInput, &unreadableOffset},
    HintRule{Case::NoVideoToolbox, &noVideoToolbox},
};

// Whether the encoder program is virove-ffmpeg, by its name or the name of
// the file it leads to.
bool isOurEncoder(const std::string& bin) {
  if (baseName(bin) == kOurEncoder) {
    return true;
  }
  const std::optional<std::string> found = lookPath(bin);
  if (!found) {
    return false;
  }
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(found->c_str(), nullptr), &std::free);
  return real && baseName(real.get()) == kOurEncoder;
}

}  // namespace

std::vector<std::string> failureHints(const Error& error, const HintContext& context) {
  std::vector<std::string> hints;
  // The row a batch stopped at: what is wrong with it, in its own words.
  if (context.failedRow) {
    const ListRow& row = *context.failedRow;
    std::vector<std::string> faults = rowFaults(row, true);
    if (faults.empty() && error.causedBy(kQuietProbeFailure) && pathState(row.input) == PathState::File) {
      faults.push_back(noVideoFault(row.input, true));
    }
    for (const std::string& fault : faults) {
      hints.push_back(fmt::format("hint: the row on line {}: {}", row.line, fault));
    }
  }
  const Failure failure{error, context};
  const Case failed = caseOf(error);
  for (const HintRule& rule : kHintRules) {
    if (failed != rule.answers) {
      continue;
    }
    if (std::optional<std::string> hint = rule.hint(failure)) {
      hints.push_back(std::move(*hint));
    }
  }
  return hints;
}

void notePathFacts(HintContext& context) {
  context.input = pathState(context.inputPath);
  context.target = pathState(context.targetPath);
  context.encoderIsOurs = isOurEncoder(context.ffmpegBin);
}

std::vector<std::string> interruptionHints(bool batchIntoFolder) {
  if (!batchIntoFolder) {
    return {};
  }
  return {"hint: clips made so far are kept; run the same command again to make only the ones still missing"};
}

std::vector<std::string> usageSummary(std::string_view programName) {
  return {
      fmt::format("usage: {} -input trip.mp4 -target clip.mp4 -cut-from 1:30 -cut-to 2:00 -size 20",
                  programName),
      "         a clip of the stretch from 1:30 to 2:00, at most 20 MB",
      fmt::format("       {} -screenshot -input trip.mp4 -target still.png -cut-from 1:30", programName),
      "         one still at 1:30",
      fmt::format("       {} -help", programName),
      "         every option",
  };
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Rows i-2, i-1 and i of the table of distances between prefixes.
  std::vector<std::size_t> before(b.size() + 1);
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    previous[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::optional<std::string> closestOptionHint(const FlagSet::Failure& parseFailure,
                                             const std::vector<std::string>& names) {
  const std::string_view given = parseFailure.unknownOption;
  if (given.empty()) {
    return std::nullopt;
  }
  // Close: one edit in a short name, two in a name of eight letters or more.
  const std::size_t allowed = given.size() >= 8 ? 2 : 1;
  std::optional<std::string> best;
  std::size_t bestDistance = allowed + 1;
  for (const std::string& name : names) {
    const std::size_t distance = editDistance(given, name);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  if (!best) {
    return std::nullopt;
  }
  return fmt::format("hint: there is no option -{}; did you mean -{}?", given, *best);
}

}  // namespace virove::inline cli
