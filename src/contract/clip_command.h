#pragma once

// The two ffmpeg argument lists virove sends for a clip and a still, built
// here for virove and recognised here again by virove-ffmpeg, so that both
// programs agree on them by construction.
//
//   clip:  -ss FROM -i INPUT -c:v h264_videotoolbox -allow_sw 1 -vf FILTER
//          -b:v RATE -to LENGTH -an -y OUTPUT
//   still: -ss AT -i INPUT -vf FILTER -vframes 1 -y OUTPUT
//   joined clip, of N >= 2 stretches of N inputs (a camera's consecutive
//   recordings), each with a filter of its own, played one after another:
//          -ss FROM1 -t LENGTH1 -i INPUT1 ... -ss FROMn -t LENGTHn -i INPUTn
//          -c:v h264_videotoolbox -allow_sw 1
//          -filter_complex [0:v]FILTER1[p0];...;[n-1:v]FILTERn[pn-1];[p0]...[pn-1]concat=n=N:v=1:a=0[v]
//          -map [v] -b:v RATE -to LENGTH -an -y OUTPUT

#include <string>
#include <variant>
#include <vector>

namespace virove::inline contract {

// A clip's list, each part as it stands in the list.
struct TranscodeList {
  std::string seek;
  std::string input;
  std::string filter;
  std::string bitrate;  // as given, "1810K"
  std::string length;   // as given, "90.500000"
  std::string output;

  friend bool operator==(const TranscodeList&, const TranscodeList&) = default;
};

// A still's list.
struct CaptureList {
  std::string seek;
  std::string input;
  std::string filter;
  std::string output;

  friend bool operator==(const CaptureList&, const CaptureList&) = default;
};

// One stretch of a joined clip: from `seek` for `length` (ffmpeg time texts)
// of `input`, through `filter` (a filter chain, as after -vf).
struct JoinedPiece {
  std::string seek;
  std::string length;
  std::string input;
  std::string filter;

  friend bool operator==(const JoinedPiece&, const JoinedPiece&) = default;
};

// A joined clip's list: two or more pieces, then the clip's bitrate, whole
// length and output as in a clip's list.
struct JoinedList {
  std::vector<JoinedPiece> pieces;
  std::string bitrate;
  std::string length;
  std::string output;

  friend bool operator==(const JoinedList&, const JoinedList&) = default;
};

// The -filter_complex text of a joined list: each piece's filter on its own
// input, then the pieces concatenated into the stream "[v]".
std::string joinedFilterGraph(const std::vector<JoinedPiece>& pieces);

// Any other argument list; it goes to ffmpeg unchanged.
struct OtherList {
  friend bool operator==(const OtherList&, const OtherList&) = default;
};

using ClipList = std::variant<OtherList, TranscodeList, CaptureList, JoinedList>;

// The lists, after the program's name.
std::vector<std::string> transcodeListArgs(const TranscodeList& list);
std::vector<std::string> captureListArgs(const CaptureList& list);
std::vector<std::string> joinedListArgs(const JoinedList& list);

// Sorts an argument list (the program's own name excluded). A list of one of
// the shapes whose output is standard output ("-") or names a protocol
// (such as "pipe:1") counts as another list too; an empty output or one
// ending in "/" is left for the target check to refuse.
ClipList classifyArgs(const std::vector<std::string>& args);

}  // namespace virove::inline contract
