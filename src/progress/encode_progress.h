#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "progress/terminal_lines.h"

namespace virove::inline progress {

// Reads an encoder's standard error as it arrives and keeps what its progress
// reports say. ffmpeg ends each report ("frame=  120 fps= 30 ... time=00:00:04.00
// bitrate=... speed=1.5x") with a carriage return, the last one with a line end;
// virove-ffmpeg writes a line "virove-ffmpeg: pass 1/2" or "virove-ffmpeg:
// attempt 2/3" before each encode it starts, and "virove-ffmpeg: note: ..."
// for what the person running it should know (an encoder it fell back from,
// a folder it cleaned up). Reports may arrive split anywhere, several at
// once, garbled or not at all: what cannot be read is passed over.
class EncoderReportReader {
 public:
  // Takes the next bytes; true when they completed a report, a marker or a
  // notice.
  bool feed(std::string_view bytes);
  // The notices completed since the last call, as they are to be shown
  // ("virove-ffmpeg: removed ...").
  std::vector<std::string> takeNotices();

  const std::string& stage() const { return stage_; }
  const std::optional<double>& encodedSeconds() const { return encodedSeconds_; }
  const std::optional<long long>& encodedFrames() const { return encodedFrames_; }
  const std::optional<double>& speed() const { return speed_; }

 private:
  bool takeRecord(std::string_view record);

  std::string pending_;    // the unfinished record
  bool overlong_ = false;  // the unfinished record grew too long: drop it up to its end
  std::string stage_;
  std::vector<std::string> notices_;
  std::optional<double> encodedSeconds_;
  std::optional<long long> encodedFrames_;
  std::optional<double> speed_;
};

// The length of the clip an encode made, from its last report: `frames`
// frames at `frameRate` (ffprobe's "30/1", the input's rate, which the
// clip keeps). The report's own time is no length: it is where the last
// packet written starts, which with B-frames is a few frames before the
// last frame's end. It is the answer only when the frame count or the rate
// is unknown, or their length is not within a second (four frames, where
// that is more) above it (an input whose frame rate varies).
struct MadeSeconds {
  double seconds = 0;
  bool counted = false;  // from the frames
};
std::optional<MadeSeconds> madeSeconds(const std::optional<double>& reportedSeconds,
                                       const std::optional<long long>& frames, std::string_view frameRate);

// "00:01:02.50" (hours of any width, an optional minus sign, any fraction) in
// seconds; nothing for "N/A" or anything else.
std::optional<double> parseReportTime(std::string_view text);

// The result lines, written on a terminal only: the batch row (none outside
// batch mode), the path, its size (against the requested size, for a clip),
// the clip's length and the time it took. A clip is named `shown` and
// measured at `path` (where it is until a batch into a folder gives it its
// name).
void showClipResult(const std::optional<BatchRow>& row, const std::string& shown, const std::string& path,
                    double requestedMegabytes,
                    double clipSeconds, double tookSeconds, std::optional<MadeLength> made = std::nullopt);
void showStillResult(const std::string& path, double tookSeconds);

// Shows virove-ffmpeg's notices on a terminal as they arrive (for a still,
// which has no progress line); nothing when standard error is no terminal.
class DriverNotices {
 public:
  DriverNotices();
  void onStderr(std::string_view bytes);

 private:
  bool active_;
  EncoderReportReader reader_;
};

// The live progress line of one encode, shown only when standard error is a
// terminal: hand it the encoder's standard error bytes as they arrive and it
// redraws the status line; it is erased by finish(), by the next log line and
// when the object goes away.
class EncodeProgress {
 public:
  EncodeProgress(double clipSeconds, std::optional<BatchRow> row);
  ~EncodeProgress();
  EncodeProgress(const EncodeProgress&) = delete;
  EncodeProgress& operator=(const EncodeProgress&) = delete;

  void onStderr(std::string_view bytes);
  void finish();
  // The seconds and frames the last encode's latest report reached (on a
  // terminal only).
  const std::optional<double>& encodedSeconds() const { return reader_.encodedSeconds(); }
  const std::optional<long long>& encodedFrames() const { return reader_.encodedFrames(); }

 private:
  bool active_;
  bool drawn_ = false;
  double clipSeconds_;
  std::optional<BatchRow> row_;
  EncoderReportReader reader_;
};

}  // namespace virove::inline progress
