#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace virove {

// How the encodes of one clip keep it within its nominal size.
//
// With a two-pass encoder (libx264) the first encode is the plain single pass
// at the requested bitrate that also writes the rate-control statistics; when
// it lands between 0.90 and 1.00 of the nominal size it is the clip. Otherwise
// a second pass at a fixed share of the bitrate spreads the bits by what the
// first pass saw, and a third encode (second pass again) rescales by the
// measured size when that is still over.
//
// Without two-pass (VideoToolbox, other hardware encoders) each retry rescales
// the previous bitrate by the measured size.
//
// The clip kept is the largest encode within the nominal size; there may be
// none, when even the smallest encode is over.

enum class EncodeKind { Single, FirstPass, SecondPass };

struct EncodeStep {
  EncodeKind kind = EncodeKind::Single;
  double kbps = 0;
};

struct EncodeOutcome {
  EncodeStep step;
  double bytes = 0;
};

struct SizeTarget {
  double nominalBytes = 0;
  double requestedKbps = 0;
  bool twoPass = false;
};

inline constexpr std::size_t kMaxEncodes = 3;
// A clip below this share of the nominal size leaves bits unused that
// demanding content could have had.
inline constexpr double kLowestGoodShare = 0.90;
// The share of the requested bitrate the second pass aims for. Second passes
// land about on their bitrate where the single pass did, but 4-12 % over it
// where the single pass overshot by half or more (footage that is still, then
// busy), so the share falls from the first to the second figure as the single
// pass's overshoot grows from none to 70 %.
inline constexpr double kSecondPassShare = 0.92;
inline constexpr double kSecondPassShareAfterOvershoot = 0.88;
// The share of the nominal size a rescaled encode aims for.
inline constexpr double kRescaleAim = 0.96;
// The same for the last encode allowed, after two that missed.
inline constexpr double kLastRescaleAim = 0.93;

// The second pass's share of the requested bitrate after a first pass that
// came out at `firstShare` of the nominal size.
double secondPassShare(double firstShare);

// The next encode to run after `done`, or none when the clip is settled.
std::optional<EncodeStep> nextEncode(const SizeTarget& target, const std::vector<EncodeOutcome>& done);

// The index in `done` of the encode to keep: the largest within the nominal size.
std::optional<std::size_t> chosenEncode(const SizeTarget& target, const std::vector<EncodeOutcome>& done);

// "pass 1/3", "attempt 3/3": how the encode at `index` (from 0) is announced.
std::string encodeLabel(EncodeKind kind, std::size_t index);

}  // namespace virove
