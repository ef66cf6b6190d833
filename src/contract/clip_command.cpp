#include "contract/clip_command.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "support/ascii.h"

namespace virove::inline contract {
namespace {

// The lists' fixed words; an empty one stands for the part given.
constexpr std::array<const char*, 17> kTranscodeShape{
    "-ss", "", "-i", "", "-c:v", "h264_videotoolbox", "-allow_sw", "1", "-vf", "", "-b:v", "", "-to", "",
    "-an", "-y", ""};
constexpr std::array<const char*, 10> kCaptureShape{"-ss", "", "-i", "", "-vf", "", "-vframes", "1", "-y", ""};

// The shape with the parts filled in, in order.
template <std::size_t N>
std::vector<std::string> filled(const std::array<const char*, N>& shape, std::vector<const std::string*> parts) {
  std::vector<std::string> args;
  args.reserve(N);
  std::size_t next = 0;
  for (const char* word : shape) {
    args.push_back(*word == '\0' ? *parts.at(next++) : std::string(word));
  }
  return args;
}

// True when `args` has the shape's word at every fixed position.
template <std::size_t N>
bool matchesShape(const std::vector<std::string>& args, const std::array<const char*, N>& shape) {
  if (args.size() != N) {
    return false;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (*shape[i] != '\0' && args[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name such as "pipe:1", "file:x" or "https://..." that ffmpeg would read as
// a protocol rather than a file in the current folder.
bool looksLikeProtocol(const std::string& path) {
  const std::size_t colon = path.find(':');
  if (colon == std::string::npos || colon == 0) {
    return false;
  }
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = path[i];
    const bool allowed = isLetter(c) || (i > 0 && (isAsciiDigit(c) || c == '+' || c == '-' || c == '.'));
    if (!allowed) {
      return false;
    }
  }
  return true;
}

// Standard output and protocols are ffmpeg's business; any other name,
// even an empty one or a folder's, is a target the driver checks.
bool isPlainFilePath(const std::string& path) { return path != "-" && !looksLikeProtocol(path); }

}  // namespace

std::vector<std::string> transcodeListArgs(const TranscodeList& list) {
  return filled(kTranscodeShape, {&list.seek, &list.input, &list.filter, &list.bitrate, &list.length, &list.output});
}

std::vector<std::string> captureListArgs(const CaptureList& list) {
  return filled(kCaptureShape, {&list.seek, &list.input, &list.filter, &list.output});
}

std::string joinedFilterGraph(const std::vector<JoinedPiece>& pieces) {
  std::string graph;
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string label = fmt::format("[p{}]", i);
    graph += fmt::format("[{}:v]{}{};", i, pieces[i].filter, label);
    joined += label;
  }
  return graph + joined + fmt::format("concat=n={}:v=1:a=0[v]", pieces.size());
}

std::vector<std::string> joinedListArgs(const JoinedList& list) {
  std::vector<std::string> args;
  for (const JoinedPiece& piece : list.pieces) {
    args.insert(args.end(), {"-ss", piece.seek, "-t", piece.length, "-i", piece.input});
  }
  args.insert(args.end(), {"-c:v", "h264_videotoolbox", "-allow_sw", "1", "-filter_complex",
                           joinedFilterGraph(list.pieces), "-map", "[v]", "-b:v", list.bitrate, "-to", list.length,
                           "-an", "-y", list.output});
  return args;
}

namespace {

// The joined list `args` holds, when it is one: its inputs are read first,
// each piece's filter is cut out of the graph between the labels the graph
// puts around it, and the list must then be the one those parts build.
std::optional<JoinedList> joinedListOf(const std::vector<std::string>& args) {
  JoinedList list;
  std::size_t at = 0;
  while (at + 6 <= args.size() && args[at] == "-ss" && args[at + 2] == "-t" && args[at + 4] == "-i") {
    list.pieces.push_back({args[at + 1], args[at + 3], args[at + 5], {}});
    at += 6;
  }
  constexpr std::size_t kTail = 15;
  if (list.pieces.size() < 2 || args.size() != at + kTail || args[at + 4] != "-filter_complex") {
    return std::nullopt;
  }
  const std::string_view graph = args[at + 5];
  std::size_t from = 0;
  for (std::size_t i = 0; i < list.pieces.size(); ++i) {
    const std::string head = fmt::format("[{}:v]", i);
    const std::string tail = fmt::format("[p{}];", i);
    if (graph.substr(from, head.size()) != head) {
      return std::nullopt;
    }
    from += head.size();
    const std::size_t end = graph.find(tail, from);
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    list.pieces[i].filter = std::string(graph.substr(from, end - from));
    from = end + tail.size();
  }
  list.bitrate = args[at + 9];
  list.length = args[at + 11];
  list.output = args[at + 14];
  if (joinedListArgs(list) != args || !isPlainFilePath(list.output)) {
    return std::nullopt;
  }
  return list;
}

}  // namespace

ClipList classifyArgs(const std::vector<std::string>& args) {
  if (matchesShape(args, kTranscodeShape) && isPlainFilePath(args[16])) {
    return TranscodeList{args[1], args[3], args[9], args[11], args[13], args[16]};
  }
  if (matchesShape(args, kCaptureShape) && isPlainFilePath(args[9])) {
    return CaptureList{args[1], args[3], args[5], args[9]};
  }
  if (std::optional<JoinedList> joined = joinedListOf(args)) {
    return std::move(*joined);
  }
  return OtherList{};
}

}  // namespace virove::inline contract
