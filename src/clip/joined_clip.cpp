/*
 * Makes one clip from stretches of several recordings in a single encode. A frame rate per input,
 * the font options and the encoder program are gathered first; from them comes a list in which
 * each stretch carries its own start, length, path and filter text. The list's arguments then go
 * to the same encode runner that single clips use. Positions stay in whole microseconds until they
 * become text, so summing lengths loses nothing.
 */
#include "clip/joined_clip.h"

#include <chrono>
#include <utility>

#include "clip/clock_cut.h"
#include "clip/transcode.h"
#include "overlay/draw_text.h"
#include "probe/probe.h"
#include "process/tool_path.h"
#include "progress/encode_progress.h"
#include "support/logger.h"
#include "support/text_format.h"

namespace virove::inline clip {
namespace {

std::string secondsText(std::int64_t micros) { return formatFixed(static_cast<double>(micros) / 1e6, 6); }

// Adds up played time only, so gaps between recordings do not count: pieces from 10 s to 25 s and
// from 0 s to 5 s give 20 s.
std::int64_t totalMicros(const std::vector<ClipPiece>& pieces) {
  std::int64_t total = 0;
  for (const ClipPiece& piece : pieces) {
    total += piece.toMicros - piece.fromMicros;
  }
  return total;
}

}  // namespace

JoinedList joinedClipList(const ClipJob& job, const std::vector<ClipPiece>& pieces,
                          const std::vector<std::string>& frameRates, const std::string& fontfileOpts) {
  JoinedList list;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const ClipPiece& piece = pieces[i];
    // The clock at the stretch's first frame: its recording's whole second
    // plus the position, to the microsecond.
    const ClockStart start{piece.clockBase.plusSeconds(piece.fromMicros / 1'000'000).unixSeconds(),
                           static_cast<int>(piece.fromMicros % 1'000'000)};
    // The checked at() comes first, so fewer rates than pieces throws here and the plain index
    // after it stays in range.
    const std::string rate = frameRates.at(i).empty() ? "1" : frameRates[i];
    // The second field is a length, not an end: a piece from 130500000 to 135500000 becomes
    // "2:10.500000" and "5.000000".
    list.pieces.push_back({offsetText(piece.fromMicros), secondsText(piece.toMicros - piece.fromMicros),
                           toolPathArgument(piece.input),
                           cropPrefix(job.config) + overlayText(job.printTimestamp, fontfileOpts, start, rate)});
  }
  const std::int64_t total = totalMicros(pieces);
  // One bitrate serves the whole clip: size 5 over 20 s is 8192 * 5 / 20, written "2048K".
  list.bitrate = targetBitrateText(job.targetSize, static_cast<double>(total) / 1e6) + "K";
  list.length = secondsText(total);
  list.output = toolPathArgument(job.outputFile);
  return list;
}

MaybeError makeJoinedClip(const MediaTools& tools, const ClipJob& job, const std::vector<ClipPiece>& pieces) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> frameRates;
  // Rates are matched to pieces by index, so one is pushed for every piece; the first failed probe
  // ends the run before anything is encoded.
  for (const ClipPiece& piece : pieces) {
    Expected<std::string> rate = FfprobeGetFramerate(tools, piece.input);
    if (!rate) {
      return withContext("ff command failed: ", std::move(rate).error());
    }
    frameRates.push_back(std::move(*rate));
  }
  const Expected<std::string> fontfileOpts = fontfileOptions(job.flavour, fontCandidates(job.flavour));
  if (!fontfileOpts) {
    return fontfileOpts.error();
  }
  const Expected<std::string> encoder = sizeKeepingEncoder(tools.ffmpeg);
  if (!encoder) {
    return encoder.error();
  }
  const JoinedList list = joinedClipList(job, pieces, frameRates, *fontfileOpts);
  std::vector<std::string> args{*encoder};
  for (std::string& arg : joinedListArgs(list)) {
    args.push_back(std::move(arg));
  }
  const double seconds = static_cast<double>(totalMicros(pieces)) / 1e6;
  EncodeProgress progress(seconds, job.row);
  Expected<std::string> result = runEncode(
      tools, args, job.outputFile, [&progress](std::string_view bytes) { progress.onStderr(bytes); }, job.flavour);
  progress.finish();
  if (!result) {
    return withContext("ffmpegProcessVideo command error: ", std::move(result).error()).because(kClipEncodeFailed);
  }
  logParts(LogLevel::Debug, {"Dump ffmpeg result: ", *result});
  showClipResult(job.row, job.shownOutput.empty() ? job.outputFile : job.shownOutput, job.outputFile,
                 job.targetSize, seconds,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return {};
}

}  // namespace virove::inline clip
