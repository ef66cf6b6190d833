#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace virove::inline encoder {

// Instants and offsets in whole microseconds, the precision of ffmpeg's own
// time options and of the times ffprobe prints.
using Micros = std::int64_t;

// A time in ffmpeg's duration syntax as virove writes it: [-][[H:]M:]S[.fraction]
// (digits only, fraction cut to microseconds). Nothing else is read (no unit
// suffixes, no more than three groups, at most 12 digits a group).
std::optional<Micros> parseFfmpegTime(const std::string& text);

// "5.000000", "-0.033333": seconds with six fraction digits.
std::string formatSeconds(Micros value);

// One video packet ffprobe listed.
struct ProbedPacket {
  std::optional<Micros> pts;
  std::optional<Micros> dts;
  bool key = false;

  // The earlier of the two times (the decoding time when there is one).
  std::optional<Micros> earliest() const;
};

// What a landing probe tells of the video stream besides its packets.
struct StreamFacts {
  std::optional<Micros> start;     // its first timestamp
  std::optional<Micros> duration;  // its own length, where the container keeps one
  std::optional<double> frameRate;  // its average frame rate, frames a second
  int width = 0;
  int height = 0;
};

// What one packet probe printed (ffprobe -of compact).
struct PacketListing {
  bool hasVideo = false;            // a "stream|..." line of the selected video stream
  std::optional<Micros> startTime;  // the container's first timestamp
  std::optional<Micros> duration;   // the container's length
  StreamFacts stream;
  std::vector<ProbedPacket> packets;
};

// Where the input's video ends, on the scale of ffmpeg's -ss offsets (from
// the container's first timestamp): the video stream's end where it has a
// length of its own, else the container's. Nothing when neither is known.
std::optional<Micros> videoEnd(const PacketListing& listing);

PacketListing parsePacketListing(const std::string& text);

// The ffprobe run that seeks as ffmpeg's input -ss does (to the container's
// first timestamp plus `offset`) and lists the first video packet read there,
// with the container's start time and length and the video stream's start,
// length, frame rate and picture size (all read from the headers, at no
// extra cost).
std::vector<std::string> landingProbeArgs(const std::string& ffprobe, const std::string& input, Micros offset);

// The ffprobe run that lists the video packets between two instants of the
// file's own clock; without `from` it reads from the beginning.
std::vector<std::string> packetWindowArgs(const std::string& ffprobe, const std::string& input,
                                          std::optional<Micros> from, Micros to);

// How far off a frame time may be and still count as the instant asked for:
// the times involved are rounded to microseconds on the way.
inline constexpr Micros kTimeSlack = 2;

// Whether a seek landed where decoding yields the instant `target`: on a
// keyframe at or before it. (Indexed containers land there; a seek by
// bisection over the timestamps, as for MPEG transport and program streams,
// lands on whatever packet is nearest.)
bool landsOnKeyframe(const PacketListing& landing, Micros target);

// The last keyframe at or before `target` among the listed packets.
std::optional<ProbedPacket> lastKeyframeAtOrBefore(const PacketListing& listing, Micros target);

// Whether the listed timestamps jump: back by more than a second, or forward
// by more than ten (recordings joined end to end, a broken stretch). ffmpeg
// makes such a timeline continuous as it reads, so a seek by the file's own
// timestamps misses there.
bool timestampsJump(const PacketListing& listing);

// Whether the listed packets get to within two seconds of `target`: when the
// input's own timestamps stop short of it, the instant lies past the end or
// behind a jump.
bool reachesInstant(const PacketListing& listing, Micros target);

// Whether a coarse seek landed early enough to decode `keyframe`: its first
// packet comes no later than the keyframe.
bool landsBefore(const PacketListing& landing, const ProbedPacket& keyframe);

// The rewrite that makes a cut exact on an input whose own seek is not: a
// coarse seek to `coarse` (an offset as ffmpeg's -ss reads it, at or before
// the keyframe preceding the cut), then a trim to `cutFrom` in front of the
// caller's filters. The kept frames are shifted by the distance between the
// two, so they carry the times a plain exact seek gives them: 0 for a frame
// at cut-from, and the burnt-in clock reads the same.
struct ExactSeek {
  std::string seek;          // the new -ss value
  std::string filterPrefix;  // put before the filter text
  // Where the trim ends, counted from the coarse seek ("7.000000"): how much
  // of the input a reading limited to the cut's length must now take. None
  // when the trim has no end.
  std::optional<std::string> trimEnd;
};

// `length`, when given, is the clip's: frames from cut-from + length on are
// dropped as well.
ExactSeek exactSeek(Micros cutFrom, Micros coarse, std::optional<Micros> length);

}  // namespace virove::inline encoder
