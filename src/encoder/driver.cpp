#include "encoder/driver.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "contract/driver_lines.h"
#include "encoder/encode_args.h"
#include "encoder/encoder_choice.h"
#include "encoder/real_ffmpeg.h"
#include "encoder/scratch_dir.h"
#include "encoder/seek_check.h"
#include "encoder/seek_plan.h"
#include "encoder/size_plan.h"
#include "encoder/target_format.h"
#include "encoder/tool_run.h"
#include "process/interrupt_relay.h"
#include "process/tool_path.h"
#include "support/console.h"
#include "support/files.h"
#include "support/logger.h"
#include "support/system_error.h"

namespace virove::inline encoder {
namespace {

constexpr int kFailure = 1;

// The causes of a run's end that are no refusal of the driver's own: ffmpeg
// failed, and its own messages, shown as they came, stand last (the run ends
// with its status); standard output went away while ffmpeg's was passed on
// (the logger's line says so).
constexpr ErrorCause kFfmpegFailed{"ffmpeg failed"};
constexpr ErrorCause kOutputLost{"standard output lost"};

void say(const std::string& message) { writeStderr(driverLine(message)); }

// Something the person running the clip should know while the run goes on;
// virove shows these lines on its terminal as they come.
void notify(const std::string& message) { writeStderr(noticeLine(message)); }

// Folders of earlier drivers that were killed before they could clean up.
void sayRemovedScratchDirs(const std::string& target) {
  for (const std::string& path : removeAbandonedScratchDirs(target)) {
    notify("removed " + path + ", left by a run that was killed");
  }
}

// A driver's refusal: its line, and exit status 1.
Error refusal(std::string message) { return Error{std::move(message)}; }

Error interrupted(int signal) { return Error{{}, ErrorKind::Interrupted, {}, signal}; }

// The one place a run that did not succeed ends: the driver's line, if it
// has one, and the exit status: 128 + the signal when interrupted; ffmpeg's
// own status when it failed; 1 for the driver's own refusals.
int endRun(const MaybeError& failed) {
  if (!failed) {
    return 0;
  }
  const Error& error = *failed;
  if (error.kind == ErrorKind::Interrupted) {
    return 128 + error.signal;
  }
  if (error.causedBy(kFfmpegFailed)) {
    return error.status;
  }
  if (error.causedBy(kOutputLost)) {
    logError("{}", error.message);
  } else {
    say(error.message);
  }
  return kFailure;
}

// Puts the kept file in place unless a signal came first: the rename is the
// point of no return. A signal noted before it leaves the target as it was
// and ends the run with 128 + its number; one that comes during or after it
// changes nothing, and the run ends in success.
MaybeError commitUnlessInterrupted(const ScratchDir& scratch, const std::string& file, const TargetFile& target) {
  const HeldInterrupts held;
  if (const int signal = InterruptRelay::firstInterrupt()) {
    return interrupted(signal);
  }
  return scratch.commit(file, target.replaced);
}

bool reportsEmptyOutput(const ChildRun& run) { return run.err.find("Empty output") != std::string::npos; }

// The size of what an encode wrote to `path`; nothing when it wrote nothing.
std::optional<long long> encodedBytes(const std::string& path) {
  const Expected<std::uintmax_t> size = regularFileSize(path);
  if (!size || *size == 0) {
    return std::nullopt;
  }
  return static_cast<long long>(*size);
}

// The statistics x264 wrote under `passLog` in a first pass (ffmpeg names
// them after the prefix and the stream's index); none when they cannot be
// read.
std::optional<std::string> statsText(const std::string& passLog) {
  // Statistics run to a few hundred bytes a frame; an hour at 60 fps stays
  // far below this.
  constexpr std::size_t kLargestStats = 256U << 20U;
  const Expected<UniqueFd> file = openForReading(passLog + "-0.log");
  if (!file) {
    return std::nullopt;
  }
  std::string text;
  if (readAll(file->get(), text, kLargestStats)) {
    return std::nullopt;
  }
  return text;
}

// Passes ffmpeg's standard output on.
MaybeError passOnStdout(const ChildRun& run) {
  if (MaybeError failed = sharedConsole().writeOut(run.out)) {
    return std::move(failed->because(kOutputLost));
  }
  return {};
}

Error nothingEncoded() {
  return refusal("nothing was encoded: the cut holds no frame (does it start at or past the end of the input?)");
}

// A run that did not succeed: the tool's own messages stand last.
Error toolFailure(const ChildRun& run) {
  if (!run.failure.empty()) {
    return refusal(run.failure);
  }
  if (run.interruptSignal != 0) {
    return interrupted(run.interruptSignal);
  }
  if (reportsEmptyOutput(run)) {
    return nothingEncoded();
  }
  Error failed{{}, ErrorKind::ToolFailed};
  failed.status = failureExitStatus(run);
  return std::move(failed.because(kFfmpegFailed));
}

// How an encode ended for the run: nothing to go on. ffmpeg's standard
// output is passed on either way.
MaybeError encodeEnd(const ChildRun& run) {
  if (MaybeError lost = passOnStdout(run)) {
    return lost;
  }
  if (!succeeded(run) || run.interruptSignal != 0) {
    return toolFailure(run);
  }
  return {};
}

// Why a check run did not get to its answer (a signal came, or the tool
// could not be started); nothing when it ran.
MaybeError checkStopped(const ChildRun& run) {
  if (run.interruptSignal != 0) {
    return interrupted(run.interruptSignal);
  }
  if (!run.failure.empty()) {
    return refusal(run.failure);
  }
  return {};
}

// The private folder beside the target, with the folders killed runs left
// there removed.
Expected<ScratchDir> scratchFor(const TargetFile& target) {
  Expected<ScratchDir> scratch = ScratchDir::besideTarget(target.path, target.given);
  if (scratch) {
    sayRemovedScratchDirs(target.path);
  }
  return scratch;
}

Expected<Encoder> chooseEncoder(const DriverTools& tools) {
  EncoderRequest request;
  if (const char* value = std::getenv(kEncoderVariable)) {
    request.requested = value;
  }
  if (needsEncoderListing(request.requested, kBuildHost)) {
    const ChildRun listing = tools.runner.runToEnd(encoderListingArgs(tools.ffmpeg), {});
    if (MaybeError stopped = checkStopped(listing)) {
      return std::move(*stopped);
    }
    request.available = h264Encoders(listing.out);
  }
  EncoderDecision decision = decideEncoder(request);
  if (decision.needsOpenCheck) {
    const ChildRun check = tools.runner.runToEnd(openCheckArgs(tools.ffmpeg, decision.encoder.name), {});
    if (check.interruptSignal != 0) {
      return interrupted(check.interruptSignal);
    }
    if (!succeeded(check)) {
      const std::string cause = lastLine(check.err);
      decision.fallbackReason = "encoder " + decision.encoder.name + " cannot open here" +
                                (cause.empty() ? "" : " (" + cause + ")");
      decision.encoder = encoderNamed("libx264");
    }
  }
  if (decision.fallbackReason) {
    notify(fmt::format("{}={}: {}; using libx264", kEncoderVariable, request.requested, *decision.fallbackReason));
  }
  return decision.encoder;
}

// Checks where the seek of a cut lands (`length` is the cut's, none for a
// still), saying the check's note; the interruption when a signal came.
// `landing` receives what the check's probe read of the input, when it ran.
Expected<SeekCheck> checkedSeek(const DriverTools& tools, const std::string& input, const std::string& seek,
                                const std::optional<std::string>& length,
                                std::optional<PacketListing>* landing = nullptr) {
  SeekCheck check = checkSeek(tools.runner, tools.ffprobe, input, seek, length, landing);
  if (check.interruptSignal != 0) {
    return interrupted(check.interruptSignal);
  }
  if (!check.note.empty()) {
    notify(check.note);
  }
  return check;
}

// Makes the seek of every piece of a clip exact where ffmpeg's own is not;
// the interruption when a signal came. A joined piece rewritten to a coarse
// seek reads on to its trim's end, so that it still holds its whole length.
// `landings` receives, piece by piece, what the seek check's probe read of
// its input.
MaybeError exactCuts(const DriverTools& tools, ClipCut& cut,
                     std::vector<std::optional<PacketListing>>& landings) {
  landings.assign(cut.pieces.size(), std::nullopt);
  for (std::size_t i = 0; i < cut.pieces.size(); ++i) {
    CutPiece& piece = cut.pieces[i];
    const Expected<SeekCheck> check =
        checkedSeek(tools, piece.input, piece.seek, piece.length.value_or(cut.length), &landings[i]);
    if (!check) {
      return check.error();
    }
    if (check->rewrite && piece.length) {
      piece.length = check->rewrite->trimEnd;
    }
    applySeekCheck(*check, piece.seek, piece.filter);
  }
  return {};
}

// How much of the clip `asked` the inputs hold, when anything is known of
// it: piece by piece its length (the clip's for a clip's one piece), or
// what its input holds from the cut on where a landing probe read that to
// be less.
std::optional<double> heldSeconds(const ClipCut& asked, double seconds,
                                  const std::vector<std::optional<PacketListing>>& landings) {
  bool known = false;
  double total = 0;
  for (std::size_t i = 0; i < asked.pieces.size(); ++i) {
    const CutPiece& piece = asked.pieces[i];
    double held = seconds;
    if (piece.length) {
      known = true;
      held = static_cast<double>(parseFfmpegTime(*piece.length).value_or(0)) / 1e6;
    }
    const std::optional<PacketListing>& landing = landings[i];
    const std::optional<Micros> offset = parseFfmpegTime(piece.seek);
    if (landing && landing->hasVideo) {
      if (const std::optional<Micros> end = videoEnd(*landing); end && offset && *offset >= 0) {
        known = true;
        held = std::min(held, static_cast<double>(*end - *offset) / 1e6);
      }
    }
    total += std::max(held, 0.0);
  }
  return known ? std::optional(total) : std::nullopt;
}

// What the driver knows of a clip before it encodes it: the length asked for
// and, from the probes that check the seeks (run here for a first piece cut
// from the start, which needs no seek check, unless `statsTell`: the fast
// first pass's statistics will tell), how much of it the inputs hold, and
// the first input's frame rate and picture size; the interruption when a
// signal came.
MaybeError learnClipShape(const DriverTools& tools, const ClipCut& asked, double seconds,
                          std::vector<std::optional<PacketListing>> landings, bool statsTell, ClipShape& shape) {
  shape.askedSeconds = seconds;
  const CutPiece& first = asked.pieces.front();
  std::optional<PacketListing>& landing = landings.front();
  if (!landing && !statsTell && parseFfmpegTime(first.seek) == 0 && tools.ffprobe) {
    const ChildRun run = tools.runner.runToEnd(landingProbeArgs(*tools.ffprobe, first.input, 0), {});
    if (run.interruptSignal != 0) {
      return interrupted(run.interruptSignal);
    }
    if (succeeded(run)) {
      landing = parsePacketListing(run.out);
    }
  }
  shape.availableSeconds = heldSeconds(asked, seconds, landings);
  if (!landing || !landing->hasVideo) {
    return {};
  }
  shape.frameRate = landing->stream.frameRate;
  shape.width = landing->stream.width;
  shape.height = landing->stream.height;
  // virove's filters never scale; a crop makes the picture smaller.
  shape.mayShrink = std::any_of(asked.pieces.begin(), asked.pieces.end(), [](const CutPiece& piece) {
    return piece.filter.find("crop") != std::string::npos || piece.filter.find("scale") != std::string::npos;
  });
  return {};
}

// x264's refusal of a second pass below what its statistics allow:
// "requested bitrate is too low. estimated minimum is 4 kbps". (Its estimate
// leaves out the container, so it is no size to quote.)
bool refusesTooLowBitrate(const std::string& err) {
  return err.find("requested bitrate is too low") != std::string::npos;
}

// One encode straight into a target that is no regular file (a device, a
// FIFO), which a rename cannot replace; it has no size to measure.
MaybeError writeInPlace(ToolRunner& runner, const std::vector<std::string>& args) {
  return encodeEnd(runShown(runner, args, nullptr));
}

MaybeError transcode(const DriverTools& tools, ClipCut cut, const TargetFile& targetFile) {
  const std::string& ffmpeg = tools.ffmpeg;
  const auto kbps = bitrateKbps(cut.bitrate);
  if (!kbps) {
    return refusal("refusing to encode: " + kbps.error().message);
  }
  const auto seconds = lengthSeconds(cut.length);
  if (!seconds) {
    return refusal("refusing to encode: " + seconds.error().message);
  }
  for (std::size_t i = 0; i < cut.pieces.size(); ++i) {
    if (const std::optional<std::string>& length = cut.pieces[i].length) {
      if (const Expected<Micros> micros = pieceLength(*length, i + 1); !micros) {
        return refusal("refusing to encode: " + micros.error().message);
      }
    }
  }
  const Expected<Encoder> chosen = chooseEncoder(tools);
  if (!chosen) {
    return chosen.error();
  }
  const ClipCut asked = cut;
  std::vector<std::optional<PacketListing>> landings;
  if (MaybeError stopped = exactCuts(tools, cut, landings)) {
    return stopped;
  }
  if (targetFile.writeInPlace) {
    const EncodeStep single{EncodeKind::Single, *kbps};
    return writeInPlace(tools.runner,
                        cutEncodeArgs(ffmpeg, cut, *chosen, single, {targetFile.given, ""}, true));
  }
  ClipShape shape;
  // An x264 clip of a few seconds starts with a fast first pass, whose
  // statistics tell its shape: from the start of its input it needs no
  // probe, which would cost a good part of such a clip's encoding.
  const bool statsTell = chosen->twoPass && *seconds < kShortClipSeconds;
  if (MaybeError stopped = learnClipShape(tools, asked, *seconds, std::move(landings), statsTell, shape)) {
    return stopped;
  }
  SizeTarget target = plannedTarget(*kbps, shape, chosen->twoPass);
  const auto tooSmall = [&]() -> std::optional<Error> {
    const double smallest = std::ceil(smallestX264Bytes(shape));
    if (chosen->twoPass && target.nominalBytes < smallest) {
      return refusal(tooSmallRefusal(chosen->name, smallest, cut.bitrate, cut.length, *seconds,
                                     target.nominalBytes, shape));
    }
    return std::nullopt;
  };
  if (std::optional<Error> refused = tooSmall()) {
    return std::move(*refused);
  }
  const Expected<ScratchDir> scratch = scratchFor(targetFile);
  if (!scratch) {
    return scratch.error();
  }
  const PrivateFiles privateFiles{scratch->path(), targetFile.given};
  const std::string passLog = scratch->path() + "/x264";
  std::vector<EncodeOutcome> done;
  std::vector<std::string> outputs;
  std::optional<std::size_t> kept;
  while (const std::optional<EncodeStep> step = nextEncode(target, done)) {
    if (const int signal = InterruptRelay::firstInterrupt()) {
      return interrupted(signal);
    }
    const std::size_t index = done.size();
    outputs.push_back(scratch->file(fmt::format("encode-{}", index + 1)));
    say(encodeLabel(step->kind, index));
    const ChildRun run =
        runShown(tools.runner,
                 cutEncodeArgs(ffmpeg, cut, *chosen, *step, {outputs.back(), passLog}, step->kbps == *kbps),
                 &privateFiles);
    if (chosen->twoPass && !succeeded(run) && run.interruptSignal == 0 && run.failure.empty()) {
      // A second pass asked for less than x264's statistics allow: no
      // smaller encode can be had, and the clip is the one kept so far, if
      // any.
      if (refusesTooLowBitrate(run.err)) {
        if (MaybeError lost = passOnStdout(run)) {
          return lost;
        }
        scratch->discard(outputs.back());
        break;
      }
    }
    if (MaybeError ended = encodeEnd(run)) {
      return ended;
    }
    const std::optional<long long> size = encodedBytes(outputs.back());
    if (!size) {
      return nothingEncoded();
    }
    std::optional<double> streamBytes;
    if (step->kind == EncodeKind::FirstPass) {
      if (const std::optional<std::string> stats = statsText(passLog)) {
        streamBytes = x264StatsStreamBytes(*stats);
        const std::optional<StatsShape> statsShape = x264StatsShape(*stats);
        if (statsShape && !shape.frameRate) {
          // The shape no probe read: the plan, and the refusal of a size
          // no clip fits, go by it from here on.
          shape = shapeFromStats(shape, *statsShape);
          target = plannedTarget(*kbps, shape, chosen->twoPass);
          if (std::optional<Error> refused = tooSmall()) {
            return std::move(*refused);
          }
        }
      }
    }
    done.push_back({*step, static_cast<double>(*size), streamBytes});
    const std::optional<std::size_t> best = chosenEncode(target, done);
    if (kept && best != kept) {
      scratch->discard(outputs[*kept]);
    }
    if (best != index) {
      scratch->discard(outputs.back());
    }
    kept = best;
  }
  if (!kept) {
    // A fast first pass wrote statistics, not a clip: only candidates count.
    long long smallest = -1;
    std::size_t candidates = 0;
    for (const EncodeOutcome& outcome : done) {
      if (!isCandidate(outcome.step)) {
        continue;
      }
      ++candidates;
      if (smallest < 0 || outcome.bytes < static_cast<double>(smallest)) {
        smallest = static_cast<long long>(outcome.bytes);
      }
    }
    return refusal(fmt::format(
        "the clip does not fit: the smallest of {} encodes is {} bytes, over the {:.0f} bytes of {} for {} s",
        candidates, smallest, target.nominalBytes, cut.bitrate, cut.length));
  }
  if (MaybeError notPlaced = commitUnlessInterrupted(*scratch, outputs[*kept], targetFile)) {
    return notPlaced;
  }
  std::string shares;
  for (const EncodeOutcome& outcome : done) {
    shares += fmt::format("{}{:.3f}", shares.empty() ? "" : " ", outcome.bytes / target.nominalBytes);
  }
  say(fmt::format("clip of {:.0f} bytes, {:.3f} of the {:.0f} allowed, from encode {} of {} ({})",
                  done[*kept].bytes, done[*kept].bytes / target.nominalBytes, target.nominalBytes, *kept + 1,
                  done.size(), shares));
  return {};
}

MaybeError capture(const DriverTools& tools, CaptureList list, const TargetFile& targetFile) {
  const std::string& ffmpeg = tools.ffmpeg;
  const Expected<SeekCheck> check = checkedSeek(tools, list.input, list.seek, std::nullopt);
  if (!check) {
    return check.error();
  }
  applySeekCheck(*check, list.seek, list.filter);
  if (targetFile.writeInPlace) {
    return writeInPlace(tools.runner,
                        captureEncodeArgs(ffmpeg, list, targetFile.given, defaultsToH264(formatExtension(targetFile))));
  }
  const Expected<ScratchDir> scratch = scratchFor(targetFile);
  if (!scratch) {
    return scratch.error();
  }
  const PrivateFiles privateFiles{scratch->path(), targetFile.given};
  const std::string output = scratch->file("still");
  const std::vector<std::string> args =
      captureEncodeArgs(ffmpeg, list, output, defaultsToH264(formatExtension(targetFile)));
  if (MaybeError ended = encodeEnd(runShown(tools.runner, args, &privateFiles))) {
    return ended;
  }
  if (!encodedBytes(output)) {
    return nothingEncoded();
  }
  return commitUnlessInterrupted(*scratch, output, targetFile);
}

}  // namespace

int runTranscode(const DriverTools& tools, TranscodeList list, const TargetFile& targetFile) {
  return endRun(transcode(tools, clipCut(list), targetFile));
}

int runJoined(const DriverTools& tools, JoinedList list, const TargetFile& targetFile) {
  return endRun(transcode(tools, clipCut(list), targetFile));
}

int runCapture(const DriverTools& tools, CaptureList list, const TargetFile& targetFile) {
  return endRun(capture(tools, std::move(list), targetFile));
}

namespace {

// Refuses a target ffmpeg has no output format for before anything is
// encoded.
MaybeError checkTargetFormat(ToolRunner& runner, const std::string& ffmpeg, const TargetFile& target) {
  const std::string extension = formatExtension(target);
  if (!extension.empty() && isCommonFormatExtension(extension)) {
    return {};
  }
  if (!extension.empty()) {
    const ChildRun check = runner.runToEnd(formatCheckArgs(ffmpeg, extension), {});
    if (MaybeError stopped = checkStopped(check)) {
      return stopped;
    }
    if (!reportsNoOutputFormat(check.err)) {
      return {};
    }
  }
  return refusal(noOutputFormatMessage(target.given));
}

// Whose file the output names: the caller's own new file when it says so
// for exactly this output. The variable is its message to this driver
// alone, so it is taken out of the environment the tools inherit.
TargetOwner targetOwner(const std::string& output) {
  const char* own = std::getenv(kOwnTargetVariable);
  const bool callers = own != nullptr && output == own;
  ::unsetenv(kOwnTargetVariable);
  return callers ? TargetOwner::Caller : TargetOwner::AsGiven;
}

// The real ffmpeg takes the driver's place with the SIGPIPE disposition the
// driver was started with; returns only when it cannot.
Error passThrough(const std::string& ffmpeg, const std::vector<std::string>& argv,
                  const struct sigaction& inheritedPipe) {
  ::sigaction(SIGPIPE, &inheritedPipe, nullptr);
  std::vector<char*> pointers;
  pointers.push_back(const_cast<char*>(ffmpeg.c_str()));
  for (std::size_t i = 1; i < argv.size(); ++i) {
    pointers.push_back(const_cast<char*>(argv[i].c_str()));
  }
  pointers.push_back(nullptr);
  ::execv(ffmpeg.c_str(), pointers.data());
  return refusal("cannot start " + ffmpeg + ": " + describeErrno(errno));
}

MaybeError drive(const std::vector<std::string>& argv, const struct sigaction& inheritedPipe) {
  if (MaybeError refused = markDriverRun()) {
    return refused;
  }
  const auto ffmpeg = findRealFfmpeg();
  if (!ffmpeg) {
    return ffmpeg.error();
  }
  const std::vector<std::string> args(argv.empty() ? argv.end() : argv.begin() + 1, argv.end());
  const ClipList list = classifyArgs(args);
  if (std::holds_alternative<OtherList>(list)) {
    return passThrough(*ffmpeg, argv, inheritedPipe);
  }
  // A clip and a joined clip are made alike; a still is one encode.
  std::optional<ClipCut> cut;
  if (const auto* transcodeList = std::get_if<TranscodeList>(&list)) {
    cut = clipCut(*transcodeList);
  } else if (const auto* joinedList = std::get_if<JoinedList>(&list)) {
    cut = clipCut(*joinedList);
  }
  const auto* captureList = std::get_if<CaptureList>(&list);
  const std::string& output = cut ? cut->output : captureList->output;
  std::vector<std::string> inputs;
  if (cut) {
    for (const CutPiece& piece : cut->pieces) {
      inputs.push_back(piece.input);
    }
  } else {
    inputs.push_back(captureList->input);
  }
  const auto target = checkTarget(output, inputs, targetOwner(output));
  if (!target) {
    return target.error();
  }
  // From here on a signal ends the run only once the driver has cleaned up.
  InterruptRelay::relayForProcess();
  ProcessRunner runner;
  if (MaybeError refused = checkTargetFormat(runner, *ffmpeg, *target)) {
    return refused;
  }
  const DriverTools tools{runner, *ffmpeg, findRealFfprobe(*ffmpeg)};
  if (cut) {
    return transcode(tools, std::move(*cut), *target);
  }
  return capture(tools, *captureList, *target);
}

}  // namespace

int runFfmpegDriver(const std::vector<std::string>& argv) {
  // A write to a standard output or error that went away fails like any
  // other (ffmpeg's output passed on ends the run with status 1) instead of
  // ending the driver before it cleans up.
  struct sigaction ignorePipe {};
  ignorePipe.sa_handler = SIG_IGN;
  sigemptyset(&ignorePipe.sa_mask);
  struct sigaction inheritedPipe {};
  ::sigaction(SIGPIPE, &ignorePipe, &inheritedPipe);
  return endRun(drive(argv, inheritedPipe));
}

}  // namespace virove::inline encoder
