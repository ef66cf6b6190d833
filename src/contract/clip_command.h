#pragma once

// The two ffmpeg argument lists virove sends for a clip and a still, built
// here for virove and recognised here again by virove-ffmpeg, so that both
// programs agree on them by construction.
//
//   clip:  -ss FROM -i INPUT -c:v h264_videotoolbox -allow_sw 1 -vf FILTER
//          -b:v RATE -to LENGTH -an -y OUTPUT
//   still: -ss AT -i INPUT -vf FILTER -vframes 1 -y OUTPUT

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

// Any other argument list; it goes to ffmpeg unchanged.
struct OtherList {
  friend bool operator==(const OtherList&, const OtherList&) = default;
};

using ClipList = std::variant<OtherList, TranscodeList, CaptureList>;

// The lists, after the program's name.
std::vector<std::string> transcodeListArgs(const TranscodeList& list);
std::vector<std::string> captureListArgs(const CaptureList& list);

// Sorts an argument list (the program's own name excluded). A list of one of
// the two shapes whose output is standard output ("-") or names a protocol
// (such as "pipe:1") counts as another list too; an empty output or one
// ending in "/" is left for the target check to refuse.
ClipList classifyArgs(const std::vector<std::string>& args);

}  // namespace virove::inline contract
