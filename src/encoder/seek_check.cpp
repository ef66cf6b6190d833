#include "encoder/seek_check.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "encoder/tool_run.h"
#include "process/child_process.h"
#include "support/file_system.h"

namespace virove::inline encoder {
namespace {

constexpr Micros kSecond = 1'000'000;
// A cut this near the input's start is answered by one packet listing from
// the start to just past the cut: each ffprobe start costs more than reading
// this much of the input.
constexpr Micros kOneListingReach = 30 * kSecond;
// Further in, the first stretch searched for the keyframe before a cut; each
// next stretch is twice as long and lists only what the earlier ones did not,
// until a keyframe is found or the stretches reach the start of the input.
constexpr Micros kFirstWindow = 4 * kSecond;
// Read a little past the cut, so that a keyframe right at it is listed even
// when packets arrive out of presentation order.
constexpr Micros kWindowTail = kSecond / 2;
// Coarse seeks tried before the one from the start of the input.
constexpr int kCoarseTries = 3;
// Offsets beyond this are left to ffmpeg as they are (a year; it keeps every
// sum below far from the limits of the type).
constexpr Micros kLongestOffset = 366LL * 24 * 3600 * kSecond;

struct Probe {
  std::optional<PacketListing> listing;  // none when ffprobe failed
  int interruptSignal = 0;
  std::string failure;  // why there is no listing: ffprobe could not be run, or failed
};

Probe probe(ToolRunner& runner, const std::vector<std::string>& args) {
  const ChildRun run = runner.runToEnd(args, {});
  if (run.interruptSignal != 0) {
    return {std::nullopt, run.interruptSignal, ""};
  }
  if (!run.failure.empty()) {
    return {std::nullopt, 0, run.failure};
  }
  if (!succeeded(run)) {
    const std::string cause = lastLine(run.err);
    return {std::nullopt, 0,
            "ffprobe ended with " + describeWaitStatus(run.waitStatus) +
                (cause.empty() ? "" : " (" + cause + ")")};
  }
  return {parsePacketListing(run.out), 0, ""};
}

// A seek that cannot be checked is made exact the one way that needs no
// probe: decoding from the start of the input and trimming to the cut.
SeekCheck unchecked(const std::string& cause, Micros offset, std::optional<Micros> clipLength) {
  return {
      exactSeek(offset, 0, clipLength),
      "cannot check where the seek lands: " + cause + "; decoding from the start of the input to cut exactly",
      0};
}

// lookPath takes a name with a slash as it is: this one also wants an
// executable file there.
std::optional<std::string> executable(FileSystem& fs, const std::string& name) {
  const std::optional<std::string> path = lookPath(name);
  if (!path) {
    return std::nullopt;
  }
  const Expected<FileStatus> status = fs.status(*path);
  if (!status || status->folder || !fs.mayExecute(*path)) {
    return std::nullopt;
  }
  return path;
}

// The folder part of a path with its slash; empty for a bare name.
std::string folderWithSlash(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

Expected<std::string> findRealFfprobe(const std::string& ffmpeg, FileSystem& fs) {
  const char* variable = std::getenv(kRealFfprobeVariable);
  if (variable != nullptr && *variable != '\0') {
    if (auto path = executable(fs, variable)) {
      return *path;
    }
    return Error{std::string("no ffprobe at ") + variable + " (from " + kRealFfprobeVariable + ")",
                 ErrorKind::ToolMissing, variable};
  }
  const std::string folder = folderWithSlash(ffmpeg);
  if (!folder.empty()) {
    if (auto beside = executable(fs, folder + "ffprobe")) {
      return *beside;
    }
  }
  if (auto path = executable(fs, "ffprobe")) {
    return *path;
  }
  return Error{"no ffprobe beside " + ffmpeg + " or in PATH (" + kRealFfprobeVariable + " names one)",
               ErrorKind::ToolMissing, "ffprobe"};
}

SeekCheck checkSeek(ToolRunner& runner, const Expected<std::string>& ffprobe, const std::string& input,
                    const std::string& seek, const std::optional<std::string>& length,
                    std::optional<PacketListing>* landingOut) {
  const std::optional<Micros> offset = parseFfmpegTime(seek);
  if (!offset || *offset < 0 || *offset > kLongestOffset) {
    return {};
  }
  if (*offset == 0) {
    // A seek to the input's first timestamp lands on its first packet, where
    // decoding starts whatever the seek: nothing to check.
    return {};
  }
  const std::optional<Micros> clipLength = length ? parseFfmpegTime(*length) : std::nullopt;
  if (!ffprobe) {
    return unchecked(ffprobe.error().message, *offset, clipLength);
  }
  const Probe landing = probe(runner, landingProbeArgs(*ffprobe, input, *offset));
  if (landing.interruptSignal != 0) {
    return {std::nullopt, "", landing.interruptSignal};
  }
  if (!landing.listing || !landing.listing->hasVideo) {
    // ffprobe could not be run, failed, or listed no video stream (an input
    // it cannot read too: ffmpeg then says why).
    return unchecked(landing.listing ? "ffprobe listed no video stream" : landing.failure, *offset,
                     clipLength);
  }
  if (landingOut != nullptr) {
    *landingOut = landing.listing;
  }
  const Micros start = landing.listing->startTime.value_or(0);
  Micros target = 0;
  if (__builtin_add_overflow(start, *offset, &target) || landsOnKeyframe(*landing.listing, target)) {
    return {};
  }

  std::optional<ProbedPacket> keyframe;
  // Each listing ends where the one before began; the first just past the cut.
  Micros listedUpTo = target + kWindowTail;
  for (Micros window = kFirstWindow;; window *= 2) {
    const bool fromStart = target - start <= std::max(window, kOneListingReach);
    const Probe listed = probe(
        runner, packetWindowArgs(*ffprobe, input, fromStart ? std::nullopt : std::optional(target - window),
                                 listedUpTo));
    if (listed.interruptSignal != 0) {
      return {std::nullopt, "", listed.interruptSignal};
    }
    if (!listed.listing) {
      return unchecked(listed.failure, *offset, clipLength);
    }
    const bool first = listedUpTo > target;
    if (timestampsJump(*listed.listing) || (first && !reachesInstant(*listed.listing, target))) {
      // The file's own timestamps do not lead to the instant: decode from the
      // start on ffmpeg's continuous timeline (or find that nothing is there).
      return {exactSeek(*offset, 0, clipLength), "", 0};
    }
    keyframe = lastKeyframeAtOrBefore(*listed.listing, target);
    if (keyframe || fromStart) {
      break;
    }
    listedUpTo = target - window;
  }
  if (!keyframe || !keyframe->earliest()) {
    // No keyframe before the cut: decoding starts at the first one there is
    // whatever the seek, and the frames carry their own times.
    return {};
  }

  // Seek to the keyframe's decoding time; a seek by bisection can land past
  // it, so where it lands is checked and, if late, the seek goes further back.
  Micros coarse = *keyframe->earliest() - start;
  for (int tries = 0; coarse > 0; ++tries) {
    if (tries == kCoarseTries) {
      coarse = 0;
      break;
    }
    const Probe coarseLanding = probe(runner, landingProbeArgs(*ffprobe, input, coarse));
    if (coarseLanding.interruptSignal != 0) {
      return {std::nullopt, "", coarseLanding.interruptSignal};
    }
    if (coarseLanding.listing && landsBefore(*coarseLanding.listing, *keyframe)) {
      break;
    }
    coarse -= kSecond << tries;
  }
  return {exactSeek(*offset, std::max<Micros>(coarse, 0), clipLength), "", 0};
}

void applySeekCheck(const SeekCheck& check, std::string& seek, std::string& filter) {
  if (check.rewrite) {
    seek = check.rewrite->seek;
    filter = check.rewrite->filterPrefix + filter;
  }
}

}  // namespace virove::inline encoder
