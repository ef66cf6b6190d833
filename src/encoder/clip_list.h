#pragma once

#include <string>
#include <variant>
#include <vector>

#include "support/expected.h"

namespace virove::inline encoder {

// The clip command virove builds, recognised element by element:
//   -ss FROM -i INPUT -c:v h264_videotoolbox -allow_sw 1 -vf FILTER
//   -b:v RATE -to LENGTH -an -y OUTPUT
struct TranscodeList {
  std::string seek;
  std::string input;
  std::string filter;
  std::string bitrate;  // as given, "1810K"
  std::string length;   // as given, "90.500000"
  std::string output;
};

// The still-frame command virove builds:
//   -ss AT -i INPUT -vf FILTER -vframes 1 -y OUTPUT
struct CaptureList {
  std::string seek;
  std::string input;
  std::string filter;
  std::string output;
};

// Any other argument list; it goes to ffmpeg unchanged.
struct OtherList {};

using ClipList = std::variant<OtherList, TranscodeList, CaptureList>;

// Sorts an argument list (the program's own name excluded). A list of one of
// the two shapes whose output is standard output ("-") or names a protocol
// (such as "pipe:1") counts as another list too; an empty output or one
// ending in "/" is left for the target check to refuse.
ClipList classifyArgs(const std::vector<std::string>& args);

// The bitrate of a transcode list in kilobits per second (ffmpeg's K is 1000):
// "<number>K", positive, finite and at most 1e9.
Expected<double> bitrateKbps(const std::string& text);

// The clip length in seconds: positive, finite and at most ten days.
Expected<double> lengthSeconds(const std::string& text);

// The most bytes a clip of `kbps` over `seconds` may take: kbps × 1000 × seconds ÷ 8.
double nominalBytes(double kbps, double seconds);

}  // namespace virove::inline encoder
