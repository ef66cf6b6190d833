#include "encoder/size_plan.h"

#include <algorithm>

#include <fmt/format.h>

namespace virove {
namespace {

bool withinGoal(const SizeTarget& target, const EncodeOutcome& outcome) {
  return isCandidate(outcome.step) && outcome.bytes <= target.nominalBytes && outcome.bytes >= kLowestGoodShare * target.nominalBytes;
}

double rescaled(const SizeTarget& target, const EncodeOutcome& last, double aim) {
  // An encoder that wrote nothing at all gives no measure to scale by.
  const double factor = last.bytes > 0 ? aim * target.nominalBytes / last.bytes : 4.0;
  return last.step.kbps * std::clamp(factor, 1.0 / 16, 4.0);
}

}  // namespace

bool isCandidate(const EncodeStep& step) { return !(step.kind == EncodeKind::FirstPass && step.quick); }

std::optional<EncodeStep> nextEncode(const SizeTarget& target, const std::vector<EncodeOutcome>& done) {
  if (done.empty()) {
    if (target.twoPass) {
      EncodeStep first{EncodeKind::FirstPass, target.requestedKbps * kFirstEncodeShare, true,
                       target.shortClip};
      // A buffer of the whole nominal size: all that a still first half
      // saves may go to a busy second half. Rates too high for any buffer
      // the level allows to hold a second of (and below one kbit/s) run
      // uncapped.
      const double buffer = std::min(target.nominalBytes * 8 / 1000, kLargestCapBufferKbit);
      const double rate = target.requestedKbps * kCapShare;
      if (!target.shortClip && rate >= 1 && buffer >= rate) {
        first.cap = RateCap{rate, buffer};
      }
      return first;
    }
    return EncodeStep{EncodeKind::Single, target.requestedKbps};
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
  if (target.twoPass) {
    if (done.size() == 1) {
      return EncodeStep{EncodeKind::SecondPass, target.requestedKbps * kSecondPassShare, true, !target.shortClip};
    }
    // A second pass knows the whole clip: when it leaves bits unused, the
    // content does not need them, unless the first encode spent them.
    if (under && done.front().bytes <= target.nominalBytes) {
      return std::nullopt;
    }
    return EncodeStep{EncodeKind::SecondPass, rescaled(target, last, aim), true, !target.shortClip};
  }
  if (under && done.size() >= 2 && done[done.size() - 2].bytes < target.nominalBytes) {
    // Two encodes under the size, the second at a higher bitrate: the content
    // does not need the bits.
    return std::nullopt;
  }
  return EncodeStep{EncodeKind::Single, rescaled(target, last, aim)};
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
  return fmt::format("{} {}/{}", pass ? "pass" : "attempt", index + 1, kMaxEncodes);
}

}  // namespace virove
