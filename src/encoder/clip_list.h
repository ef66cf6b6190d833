#pragma once

#include <optional>
#include <string>
#include <vector>

#include "contract/clip_command.h"
#include "encoder/seek_plan.h"
#include "support/expected.h"

namespace virove::inline encoder {

// The clip, joined clip and still lists themselves (TranscodeList,
// JoinedList, CaptureList, classifyArgs) are contract/clip_command's.

// One stretch of an input a clip is cut from: from `seek`, through `filter`.
struct CutPiece {
  std::string seek;
  std::string input;
  std::string filter;
  // Its own length (ffmpeg's input -t) in a joined clip; none for a clip's
  // one stretch, which the clip's length ends, and none where a joined
  // piece's reading is left to its filter's trim.
  std::optional<std::string> length;
};

// A clip as the driver makes it, whichever list asked for it: the pieces
// (one for a clip list; two or more for a joined list, played one after
// another through one filter graph), then the bitrate, length and output as
// the list gave them.
struct ClipCut {
  std::vector<CutPiece> pieces;
  bool joined = false;
  std::string bitrate;
  std::string length;
  std::string output;
};

ClipCut clipCut(const TranscodeList& list);
ClipCut clipCut(const JoinedList& list);

// The bitrate of a transcode list in kilobits per second (ffmpeg's K is 1000):
// "<number>K", positive, finite and at most 1e9.
Expected<double> bitrateKbps(const std::string& text);

// The clip length in seconds: positive, finite and at most ten days.
Expected<double> lengthSeconds(const std::string& text);

// The length of the joined piece numbered `number` (from 1), as ffmpeg's -t
// and the seek check read it: [[H:]M:]S[.fraction], positive, at most ten
// days.
Expected<Micros> pieceLength(const std::string& text, std::size_t number);

// The most bytes a clip of `kbps` over `seconds` may take: kbps × 1000 × seconds ÷ 8.
double nominalBytes(double kbps, double seconds);

}  // namespace virove::inline encoder
