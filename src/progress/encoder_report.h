#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "process/child_process.h"
#include "support/error.h"

namespace virove::inline progress {

// Why an encode failed, as its standard error tells: the ffmpeg has no
// h264_videotoolbox encoder (no macOS build: it refuses the encoder or its
// -allow_sw option); ffmpeg (or virove-ffmpeg before it) has no output
// format for the target's name; virove-ffmpeg refused a size smaller than
// the clip can take (the error's subject: the least bytes it can take).
inline constexpr ErrorCause kNoVideoToolbox{"no h264_videotoolbox encoder"};
inline constexpr ErrorCause kNoOutputFormat{"no output format for the target"};
inline constexpr ErrorCause kClipTooSmall{"a size smaller than the clip can take"};

// What ffmpeg said about its output on standard error, read as the bytes
// arrive. ffmpeg can exit 0 having encoded nothing (a seek past the last
// keyframe or past the end): it then reports "Output file is empty, nothing
// was encoded", or ends with a final progress report of "frame=    0" when
// the container still got a header (an MP4 with the encoder's global
// headers). These reports are the signal: they come from the tool that did
// the work, need no second child run and no reading of container formats,
// and hold for every output format.
class EncoderReport {
 public:
  // Feeds this report; pass it to exec as the standard-error observer.
  OutputObserver observer();
  void take(std::string_view chunk);

  // After the encoder exited 0: why `outputFile` is no result, or nothing.
  // `wantVideo` asks for at least one video frame (a clip). The output file
  // is checked (exists; a regular file is not empty) once ffmpeg reported
  // opening an output, so a stand-in that reports nothing is taken at its
  // exit status alone.
  std::optional<std::string> problem(const std::string& outputFile, bool wantVideo);

  // Adds to the error of the encode that failed the causes its standard
  // error told.
  void explain(Error& error);

 private:
  void line(std::string_view text);

  std::string pending_;
  bool nothingEncoded_ = false;
  bool openedOutput_ = false;
  bool lacksVideoToolbox_ = false;
  bool noOutputFormat_ = false;
  std::string smallestBytes_;  // of virove-ffmpeg's refusal of a size too small
  std::optional<long long> lastFrameCount_;
};

}  // namespace virove::inline progress
