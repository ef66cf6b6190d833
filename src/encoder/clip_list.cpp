#include "encoder/clip_list.h"

#include <cmath>

#include "support/float_parse.h"

namespace virove::inline encoder {
namespace {

constexpr double kMaxKbps = 1e9;
constexpr double kMaxSeconds = 10.0 * 24 * 3600;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A name such as "pipe:1", "file:x" or "https://..." that ffmpeg would read as
// a protocol rather than a file in the current folder.
bool looksLikeProtocol(const std::string& path) {
  const std::size_t colon = path.find(':');
  if (colon == std::string::npos || colon == 0) {
    return false;
  }
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = path[i];
    const bool allowed = isLetter(c) || (i > 0 && (isDigit(c) || c == '+' || c == '-' || c == '.'));
    if (!allowed) {
      return false;
    }
  }
  return true;
}

// Standard output and protocols are ffmpeg's business; any other name,
// even an empty one or a folder's, is a target the driver checks.
bool isPlainFilePath(const std::string& path) { return path != "-" && !looksLikeProtocol(path); }

// True when `args` has `fixed` at every position where `fixed` is not empty.
bool matchesShape(const std::vector<std::string>& args, const std::vector<std::string>& fixed) {
  if (args.size() != fixed.size()) {
    return false;
  }
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    if (!fixed[i].empty() && args[i] != fixed[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

ClipList classifyArgs(const std::vector<std::string>& args) {
  static const std::vector<std::string> transcodeShape{
      "-ss", "", "-i", "", "-c:v", "h264_videotoolbox", "-allow_sw", "1", "-vf", "", "-b:v", "", "-to", "",
      "-an", "-y", ""};
  static const std::vector<std::string> captureShape{"-ss", "", "-i", "", "-vf", "", "-vframes", "1", "-y", ""};
  if (matchesShape(args, transcodeShape) && isPlainFilePath(args[16])) {
    return TranscodeList{args[1], args[3], args[9], args[11], args[13], args[16]};
  }
  if (matchesShape(args, captureShape) && isPlainFilePath(args[9])) {
    return CaptureList{args[1], args[3], args[5], args[9]};
  }
  return OtherList{};
}

Expected<double> bitrateKbps(const std::string& text) {
  const auto refuse = [&] {
    return Error{
        "the bitrate \"" + text + "\" is not a positive number of kilobits per second (\"<number>K\")",
        ErrorKind::BadInput};
  };
  if (text.size() < 2 || text.back() != 'K') {
    return refuse();
  }
  const std::optional<double> value = parseFloat64(std::string_view(text).substr(0, text.size() - 1));
  if (!value || !std::isfinite(*value) || !(*value > 0)) {
    return refuse();
  }
  if (*value > kMaxKbps) {
    return Error{"the bitrate \"" + text + "\" is beyond 1e9K", ErrorKind::BadInput};
  }
  return *value;
}

Expected<double> lengthSeconds(const std::string& text) {
  const std::optional<double> value = parseFloat64(text);
  if (!value || !std::isfinite(*value) || !(*value > 0)) {
    return Error{"the clip length \"" + text + "\" is not a positive number of seconds", ErrorKind::BadInput};
  }
  if (*value > kMaxSeconds) {
    return Error{"the clip length \"" + text + "\" is beyond ten days", ErrorKind::BadInput};
  }
  return *value;
}

double nominalBytes(double kbps, double seconds) { return kbps * 1000 * seconds / 8; }

}  // namespace virove::inline encoder
