#include "encoder/size_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "contract/driver_lines.h"
#include "encoder/clip_list.h"

namespace virove::inline encoder {
namespace {

bool withinGoal(const SizeTarget& target, const EncodeOutcome& outcome) {
  return isCandidate(outcome.step) && outcome.bytes <= target.nominalBytes && outcome.bytes >= kLowestGoodShare * target.nominalBytes;
}

// The bitrate `kbps` of an encode whose file came out at `bytes`, rescaled so
// that the file would come out at `aim` of the nominal size: the stream by
// the ratio of the stream bytes wanted to the ones it had, the container's
// measured overhead set aside.
double rescaled(const SizeTarget& target, double kbps, double bytes, double aim, double overhead) {
  const double had = bytes - overhead;
  const double wanted = aim * target.nominalBytes - overhead;
  // An encoder that wrote nothing of its own gives no measure to scale by.
  const double factor = had > 0 ? std::max(wanted, 0.0) / had : 4.0;
  // No encoder takes less than a kilobit a second.
  return std::max(kbps * std::clamp(factor, 1.0 / 16, 4.0), kLeastKbps);
}

// The bitrate whose stream fills `aim` of the nominal size beside the
// container's overhead (at least x264's least).
double aimedKbps(const SizeTarget& target, double aim, double overhead) {
  const double wanted = aim * target.nominalBytes - overhead;
  return std::max(target.requestedKbps * wanted / target.nominalBytes, kLeastKbps);
}

bool isFastFirstPass(const EncodeStep& step) { return step.kind == EncodeKind::FirstPass && step.quick; }

// A rate as x264 reads it from ffmpeg: the bits a second of the argument
// (rounded to whole bits), in whole kbit/s.
double x264WholeKbps(double kbps) { return std::floor(std::round(kbps * 1000) / 1000); }

// The rate x264 runs a later encode at: the whole kbit/s at or below `kbps`
// (x264 drops the rest, so the plan asks for what it gets), at least x264's
// least.
double wholeKbps(double kbps) { return std::max(x264WholeKbps(kbps), kLeastKbps); }

// The next whole-kbit/s second pass after `last`, predicted from it: the
// stream grows with the rate beside the container's overhead, so the largest
// whole rate whose prediction stays within `aim` of the nominal size (a
// step of the bound rescale factor at most). None when the last encode was
// under the size and no higher whole rate fits: between two whole rates
// there is nothing for x264 to run at.
std::optional<double> wholeRescaled(const SizeTarget& target, const EncodeOutcome& last, double aim,
                                    double overhead) {
  const double lastKbps = wholeKbps(last.step.kbps);
  const double kbps = wholeKbps(rescaled(target, lastKbps, last.bytes, aim, overhead));
  if (last.bytes <= target.nominalBytes && kbps <= lastKbps) {
    return std::nullopt;
  }
  return kbps;
}

// The first encode of an x264 clip that one pass can make: a full-quality
// encode a little under the requested rate, capped (see kCapShare).
EncodeStep firstFullEncode(const SizeTarget& target) {
  EncodeStep first{EncodeKind::FirstPass, std::max(target.requestedKbps * kFirstEncodeShare, kLeastKbps),
                   true, false};
  // A buffer of the whole nominal size: all that a still first half saves
  // may go to a busy second half. Rates too high for any buffer the level
  // allows to hold a second of, and those with no whole kbit/s below the
  // cap to run at, run uncapped.
  const double buffer = std::min(target.nominalBytes * 8 / 1000, kLargestCapBufferKbit);
  const double rate = target.requestedKbps * kCapShare;
  const double wholeCap = std::floor(rate);
  if (wholeCap >= 2 && buffer >= rate) {
    if (x264WholeKbps(first.kbps) >= wholeCap) {
      first.kbps = wholeCap - 1;
    }
    first.cap = RateCap{rate, buffer};
  }
  return first;
}

// Measured with libx264 (preset medium, x264 core 164) on a picture that
// never changes, at its highest quantiser (69), 10 s at 1, 30 and 60 fps,
// 64x64 to 1920x1080: Matroska, the leanest, took 1,265 bytes plus 19.1 a
// frame at 64x64, 20.1 at 320x240, 42.9 at 1280x720 and 75.8 at 1920x1080
// (MP4 and MOV 5-6 bytes a frame more). The figures below stay under each.
constexpr double kSmallestFixedBytes = 1200;
constexpr double kSmallestFrameBytes = 18;
constexpr double kSmallestMacroblockBytes = 0.0065;

}  // namespace

double plannedSeconds(const ClipShape& shape) {
  if (shape.availableSeconds && *shape.availableSeconds > 0 && *shape.availableSeconds < shape.askedSeconds) {
    return *shape.availableSeconds;
  }
  return shape.askedSeconds;
}

SizeTarget plannedTarget(double kbps, const ClipShape& shape, bool twoPass) {
  const double seconds = plannedSeconds(shape);
  SizeTarget target{nominalBytes(kbps, shape.askedSeconds), kbps * (shape.askedSeconds / seconds), twoPass,
                    seconds < kShortClipSeconds};
  if (shape.frameRate && *shape.frameRate > 0 && !shape.mayShrink && shape.width > 0 && shape.height > 0) {
    const double pixels = *shape.frameRate * shape.width * shape.height;
    target.fewBitsPerPixel = target.requestedKbps * 1000 / pixels < kFewBitsPerPixel;
  }
  return target;
}

double smallestX264Bytes(const ClipShape& shape) {
  const double seconds = plannedSeconds(shape);
  const double leastRate = nominalBytes(kLeastKbps, seconds);
  if (!shape.frameRate || !(*shape.frameRate > 0)) {
    return std::max(kSmallestFixedBytes, leastRate);
  }
  const double frames = std::ceil(*shape.frameRate * seconds);
  double macroblocks = 0;
  if (!shape.mayShrink && shape.width > 0 && shape.height > 0) {
    macroblocks = std::ceil(shape.width / 16.0) * std::ceil(shape.height / 16.0);
  }
  return std::max(kSmallestFixedBytes + frames * (kSmallestFrameBytes + kSmallestMacroblockBytes * macroblocks),
                  leastRate);
}

bool isCandidate(const EncodeStep& step) { return !isFastFirstPass(step); }

std::optional<EncodeStep> nextEncode(const SizeTarget& target, const std::vector<EncodeOutcome>& done) {
  if (done.empty()) {
    if (!target.twoPass) {
      return EncodeStep{EncodeKind::Single, target.requestedKbps};
    }
    if (target.shortClip) {
      return EncodeStep{EncodeKind::FirstPass, std::max(target.requestedKbps * kFirstEncodeShare, kLeastKbps),
                        true, true};
    }
    if (target.fewBitsPerPixel) {
      // x264's defaults: statistics only.
      return EncodeStep{EncodeKind::FirstPass, target.requestedKbps, false, true};
    }
    return firstFullEncode(target);
  }
  if (done.size() >= kMaxEncodes) {
    return std::nullopt;
  }
  if (std::any_of(done.begin(), done.end(), [&](const EncodeOutcome& o) { return withinGoal(target, o); })) {
    return std::nullopt;
  }
  const EncodeOutcome& last = done.back();
  const bool under = last.bytes < target.nominalBytes;
  const double aim = done.size() + 1 == kMaxEncodes ? kLastRescaleAim : kRescaleAim;
  const double overhead = measuredOverhead(done);
  if (target.twoPass) {
    if (isFastFirstPass(last.step)) {
      // The second pass at full settings. x264 spends more than asked of it
      // on a near-static picture; there its own rate tolerance, not a tight
      // one, keeps to the plan its statistics make (see
      // kNearStaticSecondPassAim).
      const double secondAim = target.fewBitsPerPixel ? kNearStaticSecondPassAim : kShortSecondPassAim;
      return EncodeStep{EncodeKind::SecondPass, wholeKbps(aimedKbps(target, secondAim, overhead)),
                        !target.fewBitsPerPixel, false};
    }
    if (done.size() == 1) {
      if (under) {
        // Footage that could not use the bits: a second pass at full
        // settings spends them by the first encode's statistics, aimed where
        // a near-static picture, which x264 overspends on, still fits.
        return EncodeStep{EncodeKind::SecondPass, wholeKbps(aimedKbps(target, kNearStaticSecondPassAim, overhead)),
                          true, false};
      }
      return EncodeStep{EncodeKind::SecondPass, wholeKbps(aimedKbps(target, kSecondPassAim, overhead)), true, true};
    }
    // A second pass knows the whole clip: when it leaves bits unused, the
    // content does not need them, unless the first encode spent them. A
    // first pass at x264's defaults is no measure: on a near-static picture
    // at a few kbit/s it leaves a seventh of the rate unused.
    if (under && done.front().bytes <= target.nominalBytes && done.front().step.tightRate) {
      return std::nullopt;
    }
    // Rescaled by what the last second pass made, in the same settings:
    // when it was under, to the next whole kbit/s that fits (its size is
    // kept if that one goes over); when over, to where the clip surely fits.
    const std::optional<double> kbps = wholeRescaled(target, last, under ? kUnderRescaleAim : aim, overhead);
    if (!kbps) {
      return std::nullopt;
    }
    return EncodeStep{EncodeKind::SecondPass, *kbps, last.step.tightRate, last.step.quick};
  }
  if (under && done.size() >= 2 && done[done.size() - 2].bytes < target.nominalBytes) {
    // Two encodes under the size, the second at a higher bitrate: the content
    // does not need the bits.
    return std::nullopt;
  }
  return EncodeStep{EncodeKind::Single, rescaled(target, last.step.kbps, last.bytes, aim, 0)};
}

double measuredOverhead(const std::vector<EncodeOutcome>& done) {
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    if (it->streamBytes && *it->streamBytes <= it->bytes) {
      return it->bytes - *it->streamBytes;
    }
  }
  return 0;
}

std::optional<double> x264StatsStreamBytes(std::string_view stats) {
  double bits = 0;
  bool any = false;
  std::size_t at = 0;
  while (at < stats.size()) {
    std::size_t end = stats.find('\n', at);
    if (end == std::string_view::npos) {
      end = stats.size();
    }
    const std::string_view line = stats.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("in:")) {
      continue;
    }
    for (const std::string_view key : {" tex:", " mv:", " misc:"}) {
      const std::size_t found = line.find(key);
      if (found == std::string_view::npos) {
        return std::nullopt;
      }
      std::size_t digit = found + key.size();
      double value = 0;
      for (; digit < line.size() && line[digit] >= '0' && line[digit] <= '9'; ++digit) {
        value = value * 10 + (line[digit] - '0');
      }
      if (digit == found + key.size()) {
        return std::nullopt;
      }
      bits += value;
    }
    any = true;
  }
  if (!any) {
    return std::nullopt;
  }
  return bits / 8;
}

namespace {

// The whole number at the start of `text`, read up to `end`; none when it
// starts with no digit or is too large.
std::optional<long long> leadingNumber(std::string_view text, std::size_t& end) {
  unsigned value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  end = static_cast<std::size_t>(stop - text.data());
  if (error != std::errc{} || value > 1'000'000'000) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<StatsShape> x264StatsShape(std::string_view stats) {
  constexpr std::string_view kOptions = "#options: ";
  if (!stats.starts_with(kOptions)) {
    return std::nullopt;
  }
  const std::size_t lineEnd = std::min(stats.find('\n'), stats.size());
  std::string_view line = stats.substr(kOptions.size(), lineEnd - kOptions.size());
  StatsShape shape;
  std::size_t used = 0;
  const std::optional<long long> width = leadingNumber(line, used);
  if (!width || used >= line.size() || line[used] != 'x') {
    return std::nullopt;
  }
  line.remove_prefix(used + 1);
  const std::optional<long long> height = leadingNumber(line, used);
  if (!height) {
    return std::nullopt;
  }
  const std::size_t fps = line.find(" fps=");
  if (fps == std::string_view::npos) {
    return std::nullopt;
  }
  line.remove_prefix(fps + 5);
  const std::optional<long long> numerator = leadingNumber(line, used);
  if (!numerator || used >= line.size() || line[used] != '/') {
    return std::nullopt;
  }
  line.remove_prefix(used + 1);
  const std::optional<long long> denominator = leadingNumber(line, used);
  if (!denominator || *width == 0 || *height == 0 || *numerator == 0 || *denominator == 0) {
    return std::nullopt;
  }
  shape.width = static_cast<int>(*width);
  shape.height = static_cast<int>(*height);
  shape.frameRate = static_cast<double>(*numerator) / static_cast<double>(*denominator);
  for (std::size_t at = lineEnd; at < stats.size();) {
    std::size_t end = std::min(stats.find('\n', at + 1), stats.size());
    if (stats.substr(at + 1, end - at - 1).starts_with("in:")) {
      ++shape.frames;
    }
    at = end;
  }
  if (shape.frames == 0) {
    return std::nullopt;
  }
  return shape;
}

ClipShape shapeFromStats(ClipShape shape, const StatsShape& stats) {
  shape.frameRate = stats.frameRate;
  shape.width = stats.width;
  shape.height = stats.height;
  shape.mayShrink = false;
  // The frames up to the clip's end, and the time of one more: an input
  // holding the whole clip is never taken for one that ends before it.
  const double held = static_cast<double>(stats.frames + 1) / stats.frameRate;
  if (!shape.availableSeconds || held < *shape.availableSeconds) {
    shape.availableSeconds = held;
  }
  return shape;
}

std::optional<std::size_t> chosenEncode(const SizeTarget& target, const std::vector<EncodeOutcome>& done) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < done.size(); ++i) {
    if (isCandidate(done[i].step) && done[i].bytes <= target.nominalBytes && (!best || done[i].bytes > done[*best].bytes)) {
      best = i;
    }
  }
  return best;
}

std::string encodeLabel(EncodeKind kind, std::size_t index) {
  const bool pass = kind != EncodeKind::Single && index + 1 < kMaxEncodes;
  return stageLabel({pass, static_cast<std::uint32_t>(index + 1), static_cast<std::uint32_t>(kMaxEncodes)});
}

namespace {

// "300 frames of 1280x720", as far as they are known.
std::string shapeText(const ClipShape& shape) {
  std::string text;
  if (shape.frameRate && *shape.frameRate > 0) {
    text = fmt::format("{:.0f} frames", std::ceil(*shape.frameRate * plannedSeconds(shape)));
    if (!shape.mayShrink && shape.width > 0 && shape.height > 0) {
      text += fmt::format(" of {}x{}", shape.width, shape.height);
    }
  } else {
    text = fmt::format("{:.6f} s", plannedSeconds(shape));
  }
  return text;
}

}  // namespace

std::string tooSmallRefusal(std::string_view encoder, double smallestBytes, const TranscodeList& list,
                            double seconds, double nominalBytes, const ClipShape& shape) {
  return tooSmallRefusal(encoder, smallestBytes, list.bitrate, list.length, seconds, nominalBytes, shape);
}

std::string tooSmallRefusal(std::string_view encoder, double smallestBytes, std::string_view bitrate,
                            std::string_view length, double seconds, double nominalBytes,
                            const ClipShape& shape) {
  return fmt::format(
      "refusing to encode: the smallest this clip can take with {} is {:.0f} bytes ({:.0f}K over {} s), more "
      "than the {:.0f} bytes of {}; it holds {}",
      encoder, smallestBytes, std::ceil(smallestBytes * 8 / 1000 / seconds), length, std::floor(nominalBytes),
      bitrate, shapeText(shape));
}

}  // namespace virove::inline encoder
