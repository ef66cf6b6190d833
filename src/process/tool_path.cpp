/*
 * Prepares what an encoder run starts from: path arguments the tool will not misread, and the
 * size-keeping program, found by the base name of the given ffmpeg or else beside the running
 * program.
 */
#include "process/tool_path.h"

#include <cstdlib>

#include "port/port.h"
#include <fmt/format.h>

#include "support/files.h"

namespace virove::inline process {
namespace {

bool looksLikeProtocol(const std::string& path) {
  const std::size_t colon = path.find(':');
  // With no slash, find() gives npos, the largest value, so "pipe:1" counts as a protocol, while
  // "a/b:c" (slash at 1, colon at 3) does not.
  return colon != std::string::npos && path.find('/') > colon;
}

}  // namespace

std::string toolPathArgument(const std::string& path) {
  if (path.empty() || path[0] == '/') {
    return path;
  }
  if (path[0] == '-' || looksLikeProtocol(path)) {
    return "./" + path;
  }
  return path;
}

Expected<std::string> sizeKeepingEncoder(const std::string& ffmpegBin) {
  constexpr const char* kEncoderName = "virove-ffmpeg";
  if (baseName(ffmpegBin) == kEncoderName) {
    return ffmpegBin;
  }
  const std::optional<std::string> self = port::ownProgramPath();
  // An unknown program path and one without a slash both end as npos, so one check covers both.
  const std::size_t slash = self ? self->rfind('/') : std::string::npos;
  if (slash == std::string::npos) {
    return Error{fmt::format("this clip is made by {}, and where this program lies is unknown here; give its path "
                             "with -bin-ffmpeg",
                             kEncoderName)};
  }
  const std::string beside = self->substr(0, slash + 1) + kEncoderName;
  if (const Expected<FileStatus> status = fileStatus(beside); !status || status->folder) {
    return Error{fmt::format("this clip is made by {}, which is not beside virove ({}); give its path with "
                             "-bin-ffmpeg",
                             kEncoderName, beside)};
  }
  ::setenv(kRealFfmpegVariable, ffmpegBin.c_str(), 1);
  return beside;
}

}  // namespace virove::inline process
