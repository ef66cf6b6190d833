#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/clip_list.h"

namespace virove::inline encoder {

// How the encodes of one clip keep it within its nominal size.
//
// With a two-pass encoder (libx264) the first encode is a full-quality encode
// a little under the requested bitrate with its rate control held tight
// (x264's ratetol=0.1), which lands within about 1 % of its bitrate on steady
// footage; it also writes the rate-control statistics. Its spending is also
// capped near the requested rate over the clip so far (a VBV buffer that starts
// half full and that x264 keeps at least half full): bits saved on a still
// stretch are spent on a busy one that follows, up to the nominal size and
// no further, and a start the rate control misjudges (a first keyframe of
// heavy noise) cannot take bits the rest of the clip needs. When it lands
// between 0.90 and 1.00 of the nominal size it is the clip, at about the cost
// of a plain single pass. When it is over, a second pass spreads the bits by
// what the first saw, with the faster analysis settings that keep what the
// statistics need; a third encode (second pass again) rescales by the
// measured size when that is still over. When it is under (footage that
// could not use the bits), a second pass at full settings spends them by
// the first encode's statistics; it lands near 0.98 where a fresh fast first
// pass and a second pass made three encodes and landed at 0.94-1.10.
//
// A clip of a few seconds is the exception: there single-pass rate control
// has too little history to spread the bits as well as a second pass does, so
// the first encode is x264's fast first pass, which only writes the
// statistics, and the second pass (full settings) is the first candidate.
// So is a clip with very few bits a pixel (a screen or a camera watching a
// still scene, at tens of kbit/s): only a picture that hardly changes can
// look right at such a rate, and single-pass rate control starts it at a
// poor quantiser that the frames after copy, where a second pass, knowing
// the clip is cheap, gives the first frame the bits the rest builds on (a
// screen recording at 24 kbit/s: 0.999 SSIM in two passes at 0.91 of the
// size, 0.970 in one at 0.985).
//
// Rates of later encodes are aimed with the container's overhead measured:
// what the first pass's file holds beside the bytes its statistics count
// (headers, x264's settings block, the index: 10-16 % of a clip of 20-30 KB,
// which a rate alone would leave out), and in the whole kbit/s x264 runs
// them at, rounded down: at a few kbit/s a fraction dropped is up to a tenth
// of the size.
//
// Without two-pass (VideoToolbox, other hardware encoders) each retry rescales
// the previous bitrate by the measured size.
//
// The clip kept is the largest encode within the nominal size; there may be
// none, when even the smallest encode is over.

enum class EncodeKind { Single, FirstPass, SecondPass };

// x264's VBV settings of a capped encode.
struct RateCap {
  double kbps = 0;  // the rate the clip so far may not exceed
  // The buffer's size; x264 keeps it at least half full, so a still stretch
  // may save half of it for a busy one.
  double bufferKbit = 0;
};

struct EncodeStep {
  EncodeKind kind = EncodeKind::Single;
  double kbps = 0;
  // x264: rate control held to about 1 % of the bitrate over the clip.
  bool tightRate = false;
  // x264 first pass: the fast first pass, statistics only, not a candidate
  // clip. x264 second pass: faster analysis, about two thirds of the first
  // encode's cost at nearly its quality.
  bool quick = false;
  // x264: spending capped at a rate over the clip so far.
  std::optional<RateCap> cap = std::nullopt;
};

struct EncodeOutcome {
  EncodeStep step;
  double bytes = 0;
  // The stream's own bytes as x264's rate control counted them (from the
  // statistics a first pass wrote); the rest of `bytes` is what the container
  // and the stream's headers add. None when unknown.
  std::optional<double> streamBytes = std::nullopt;
};

struct SizeTarget {
  double nominalBytes = 0;
  // The bitrate that spends the nominal size over the clip as it will be
  // made: the one asked for, or more when the input ends before the clip
  // asked for does (see plannedTarget).
  double requestedKbps = 0;
  bool twoPass = false;
  // Shorter than kShortClipSeconds.
  bool shortClip = false;
  // Fewer than kFewBitsPerPixel bits a pixel of each frame.
  bool fewBitsPerPixel = false;
};

// What the driver knows of the clip before it encodes: the length asked
// for and, from its probe of the input, how much of it the input holds from
// the cut on, its frame rate and its picture size.
struct ClipShape {
  double askedSeconds = 0;
  std::optional<double> availableSeconds;  // none when unknown
  std::optional<double> frameRate;         // frames a second
  int width = 0;                           // 0 when unknown
  int height = 0;
  // The filters may make the picture smaller than the input's (a crop).
  bool mayShrink = true;
};

// How long the clip will be: the length asked for, or what the input holds
// from the cut on when that is less (and more than nothing: a cut that
// starts past the end is left to fail as it is).
double plannedSeconds(const ClipShape& shape);

// The size target of a clip of `kbps` over the length asked: the nominal
// size stays that of the request, and it is spread over the clip as it
// will be made, so a clip the input's end cuts short gets the whole budget.
// Its bits a pixel are known when the frame rate and a picture no filter
// shrinks are.
SizeTarget plannedTarget(double kbps, const ClipShape& shape, bool twoPass);

// The least bitrate an encode runs at: ffmpeg hands x264 whole kbit/s, and
// below one that is none.
inline constexpr double kLeastKbps = 1;

// The fewest bytes libx264 can make the clip in, whatever the picture shows:
// a fixed part (headers, x264's settings block, the index) and a part per
// frame that grows with the picture's macroblocks, measured on a picture
// that never changes at x264's highest quantiser in MP4, MOV and Matroska
// (each measure above it). When the frame rate is unknown only the fixed
// part and x264's least bitrate count.
double smallestX264Bytes(const ClipShape& shape);

// The refusal of a size below `smallestBytes`, the least `encoder` can make
// the clip of `list` (`seconds` long, `shape`) in: "refusing to encode: the
// smallest this clip can take with libx264 is 13620 bytes (11K over
// 10.000000 s), more than the 10000 bytes of 8K; it holds 300 frames of
// 1280x720".
std::string tooSmallRefusal(std::string_view encoder, double smallestBytes, const TranscodeList& list,
                            double seconds, double nominalBytes, const ClipShape& shape);

// The same for a clip of `bitrate` over `length` as its list gave them.
std::string tooSmallRefusal(std::string_view encoder, double smallestBytes, std::string_view bitrate,
                            std::string_view length, double seconds, double nominalBytes,
                            const ClipShape& shape);

inline constexpr std::size_t kMaxEncodes = 3;
// A clip below this share of the nominal size leaves bits unused that
// demanding content could have had.
inline constexpr double kLowestGoodShare = 0.90;
// The share of the requested bitrate the first two-pass encode aims for: with
// tight rate control steady footage lands at 0.96-0.99 of the nominal size
// (the bench's generated rows: 0.965-0.985 in one encode, where 0.96 landed
// at 0.953-0.973 and 0.0001-0.0002 SSIM lower).
inline constexpr double kFirstEncodeShare = 0.97;
// The share of the nominal size a second pass reading the first encode's
// statistics aims for, the measured overhead set aside; with tight rate
// control it lands within about 1 % of it, also where the first encode
// overshot by half.
inline constexpr double kSecondPassAim = 0.96;
// The same for the second pass of a clip of a few seconds, after its fast
// first pass: held tight, it lands within about 1 % of the aim (a phone's
// 1.2 s at 0.980, a camera's 0.975, where 0.97 landed at 0.968 and 0.961).
inline constexpr double kShortSecondPassAim = 0.98;
// The same for a second pass after a first encode under the goal, and for
// that of a clip with few bits a pixel: on near-static footage x264 spends
// up to 8 % more than asked of it there. A clip with few bits a pixel runs
// its second passes at x264's own rate tolerance: held tight, the rate
// control pulls the quantisers away from the plan of the statistics (a
// camera watching a still scene at 20 kbit/s: 0.9900 SSIM at 0.985 of the
// size tight, 0.9923 at 0.967 at x264's tolerance; a screen at 11 kbit/s
// scores alike either way).
inline constexpr double kNearStaticSecondPassAim = 0.93;
// Below this many bits a pixel of each frame an x264 clip always takes two
// passes: the bench's screen and camera recordings at 12-24 kbit/s
// (0.0015-0.0063 bits a pixel) scored 0.918-0.970 SSIM in a first encode
// where two passes scored 0.964-0.999 within the size; at 0.013-0.016
// the first encode left a third of the size unused, which later encodes
// then spend.
inline constexpr double kFewBitsPerPixel = 0.01;
// Below this length (seconds) an x264 clip always takes two passes: on
// recordings of one to five seconds a single encode scored up to 0.003 SSIM
// below the two passes at the same size.
inline constexpr double kShortClipSeconds = 5;
// The share of the requested bitrate a capped encode may not exceed over the
// clip so far: x264 keeps to its cap within about 1 %, and the container
// adds 1-2 % on small clips (one whose container adds more goes over and
// takes a second pass). x264 reads both rates in whole kbit/s, and
// a cap not above the bitrate turns its rate control into CBR, which spends
// the whole cap on every stretch, at a quantiser too coarse for a still
// picture ever to settle (0.970 SSIM against 0.988 on a screen recording at
// 24 kbit/s): where the two whole rates meet, the encode runs a kbit/s
// below its cap.
inline constexpr double kCapShare = 0.98;
// The largest buffer of a capped encode, in kbit: H.264 level 4.1's for the
// Main profile. A larger buffer would raise the level x264 writes into the
// clip, which some players refuse.
inline constexpr double kLargestCapBufferKbit = 62'500;
// The share of the nominal size a rescaled encode aims for.
inline constexpr double kRescaleAim = 0.96;
// The same for the last encode allowed, after two that missed.
inline constexpr double kLastRescaleAim = 0.93;
// The share of the nominal size the last x264 second pass may be predicted at
// after one under the size, rescaled from it in the same settings: it is kept
// only where it fits, the one under otherwise. The prediction holds to 1-5 %
// of the size on a camera's near-static footage; on a screen at a few kbit/s
// x264 lands from 18 % of the size below it to 8 % above (generated screens at
// 12-40 kbit/s, one to five whole kbit/s up), and there one whole kbit/s is
// itself 8 % of the size. A higher aim gains nothing: what it wins by landing
// closer it loses to encodes that go over (the clip is then the one under);
// from 18 second passes at 0.75-0.90 of the size, on cameras and screens, aims
// of 0.98 to 1.05 all ended at 0.87-0.89 on average.
inline constexpr double kUnderRescaleAim = 0.98;

// The next encode to run after `done` (the encodes so far with their sizes),
// or none when the clip is settled.
std::optional<EncodeStep> nextEncode(const SizeTarget& target, const std::vector<EncodeOutcome>& done);

// What the container adds to the stream in an encode's file: its bytes less
// the stream's own (the latest encode that measured it); 0 when unknown.
double measuredOverhead(const std::vector<EncodeOutcome>& done);

// The stream's own bytes in x264's statistics text (the file a first pass
// writes: "tex:", "mv:" and "misc:" bits of each frame); none when the text
// holds no frame.
std::optional<double> x264StatsStreamBytes(std::string_view stats);

// What x264's statistics tell of the clip it encoded: its picture after the
// filters, its frame rate ("#options: 800x600 fps=8/1 ...") and its frames
// (an "in:" line each).
struct StatsShape {
  int width = 0;
  int height = 0;
  double frameRate = 0;
  std::size_t frames = 0;
};

// The shape in x264's statistics text; none when its options line or any
// frame is missing or unreadable.
std::optional<StatsShape> x264StatsShape(std::string_view stats);

// `shape` with what a fast first pass's statistics told: the picture as
// encoded (no filter left to shrink it), the frame rate, and what the input
// held of the clip as its frames at that rate (and one more).
ClipShape shapeFromStats(ClipShape shape, const StatsShape& stats);

// Whether an encode may be kept as the clip (a fast first pass may not).
bool isCandidate(const EncodeStep& step);

// The index in `done` of the encode to keep: the largest candidate within the
// nominal size.
std::optional<std::size_t> chosenEncode(const SizeTarget& target, const std::vector<EncodeOutcome>& done);

// "pass 1/3", "attempt 3/3": how the encode at `index` (from 0) is announced.
std::string encodeLabel(EncodeKind kind, std::size_t index);

}  // namespace virove::inline encoder
