/*
 * Turns a clip job into one ffmpeg run and reports the outcome. The input is probed first, the cut
 * points are then placed as offsets, and from both come the filter text, the start and the length,
 * which sets the bitrate. The argument list goes to a runner that joined clips use as well. While
 * the encoder works, its standard error feeds two readers, one that explains a failure and one
 * that follows progress.
 */
#include "clip/transcode.h"

#include <chrono>
#include <utility>

#include "clip/clip_filter.h"
#include "clip/clock_cut.h"
#include "clip/clip_offset.h"
#include "contract/clip_command.h"
#include "process/tool_path.h"
#include "progress/encode_progress.h"
#include "progress/encoder_report.h"
#include "support/console.h"
#include "support/logger.h"
#include "support/terminal.h"
#include "support/text_format.h"

namespace virove::inline clip {

std::string floatToString(double value) { return formatFixed(value, 6); }

// Size 10 over 20 seconds gives 8192 * 10 / 20, so "4096"; the unit letter is added by the caller.
// A duration of 0 makes the division yield infinity, or NaN when the size is 0 too.
std::string targetBitrateText(double targetFileSize, double duration) {
  return formatFixed(8192 * targetFileSize / duration, 0);
}

std::string hostLine(HostFlavour flavour) {
  return flavour == HostFlavour::Darwin ? "You are running on MAC\n"
                                        : "You are running on an OS other than Windows\n";
}

std::vector<std::string> transcodeArgs(const std::string& ffmpegBin, const std::string& inputFile,
                                       const std::string& outputFile, const std::string& drawTextOpts,
                                       const std::string& cutFrom, const std::string& cutDuration,
                                       const std::string& targetBitrate) {
  std::vector<std::string> args{ffmpegBin};
  // Values are matched by position: start, input, filter, bitrate, length, output. The fifth is a
  // length, not the cut-to.
  for (std::string& arg : transcodeListArgs({cutFrom, toolPathArgument(inputFile), drawTextOpts, targetBitrate + "K",
                                             cutDuration, toolPathArgument(outputFile)})) {
    args.push_back(std::move(arg));
  }
  return args;
}

Expected<std::string> runEncode(const MediaTools& tools, const std::vector<std::string>& ffmpegArgs,
                                const std::string& outputFile, const OutputObserver& onStderr, HostFlavour flavour) {
  // A host line that cannot be written ends the run before the encoder starts.
  if (MaybeError failed = tools.console.writeOut(hostLine(flavour))) {
    return std::move(*failed);
  }
  logInfo("FFmpeg args will be used: {}", renderList(ffmpegArgs));
  EncoderReport report;
  // Both readers get each chunk as it arrives; the observer may be left out, so it is tested
  // first.
  Expected<std::string> result = tools.runner.run(ffmpegArgs, [&](std::string_view bytes) {
    report.take(bytes);
    if (onStderr) {
      onStderr(bytes);
    }
  });
  clearStatusLine();
  if (!result) {
    report.explain(result.error());
  }
  if (result) {
    // A run that came back as a success is still checked against the report, which can turn it
    // into a ToolFailed error that then takes the same path as other failures.
    if (auto problem = report.problem(outputFile, true)) {
      result = Error{*problem, ErrorKind::ToolFailed};
    }
  }
  // On a terminal that shows both streams the error line that follows says
  // it, cause first.
  if (!result && result.error().kind != ErrorKind::Interrupted && !tools.console.bothAreTerminals()) {
    // The run fails with the encoder's error either way.
    [[maybe_unused]] const MaybeError unwritten =
        tools.console.writeOut({"command error: ", result.error().message, "\n"});
  }
  return result;
}

Expected<std::string> ffmpegProcessVideo(const MediaTools& tools, const std::string& inputFile,
                                         const std::string& outputFile, const std::string& drawTextOpts,
                                         const std::string& cutFrom, const std::string& cutDuration,
                                         const std::string& targetBitrate, const OutputObserver& onStderr,
                                         HostFlavour flavour) {
  return runEncode(tools,
                   transcodeArgs(tools.ffmpeg, inputFile, outputFile, drawTextOpts, cutFrom, cutDuration,
                                 targetBitrate),
                   outputFile, onStderr, flavour);
}

MaybeError process2(const MediaTools& tools, const ClipJob& job) {
  // Taken before the probes, so the time shown covers them too; the steady clock ignores changes
  // to the system time.
  const auto started = std::chrono::steady_clock::now();
  const std::string& inputFile = job.inputFile;
  const std::string& outputFile = job.outputFile;
  const double targetFileSize = job.targetSize;
  logInfo("processing file:'{}' ({} -> {})", inputFile, job.cutFrom.text(), job.cutTo.text());
  const Expected<bool> clockCut = cutsByClock(job);
  // An error from the question counts as no here; the answer only decides what the probe has to
  // read.
  const bool byClock = clockCut && *clockCut;
  Expected<ClipProbe> probed = probeClipInput(tools, inputFile, job.metadataTimezone,
                                              byClock || clockNeedsRecordingTime(job.printTimestamp, job.config));
  if (!probed) {
    return std::move(probed).error();
  }
  // From here on the filter text and the start come from the placed copy, whose cut points are
  // offsets, while paths, size and row still come from the job.
  const Expected<ClipJob> placed = placeOnClock(tools, job, *probed, false);
  if (!placed) {
    return placed.error();
  }
  const Expected<DrawTextResult> overlay = detectMetadataAndGenerateTextOpts(*placed, *probed);
  if (!overlay) {
    return overlay.error();
  }
  logInfo("video Draw text options:'{}'", overlay->drawTextOpts);
  const std::string targetBitrate = targetBitrateText(targetFileSize, overlay->requestDuration);
  logDebug("Target Bitrate for size {}MB is {} bits", formatG(targetFileSize), targetBitrate);
  const std::string cutDuration = floatToString(overlay->requestDuration);
  EncodeProgress progress(overlay->requestDuration, job.row);
  Expected<std::string> result = ffmpegProcessVideo(
      tools, inputFile, outputFile, overlay->drawTextOpts, overlay->seekPosition, cutDuration, targetBitrate,
      [&progress](std::string_view bytes) { progress.onStderr(bytes); }, job.flavour);
  // Called before the failure return, so that both outcomes end the progress, and before its
  // counts are read below.
  progress.finish();
  if (!result) {
    return withContext("ffmpegProcessVideo command error: ", std::move(result).error()).because(kClipEncodeFailed);
  }
  logParts(LogLevel::Debug, {"Dump ffmpeg result: ", *result});
  // The clip's length as made, and whether the input's end cut it short.
  std::optional<MadeLength> made;
  const std::optional<MadeSeconds> length =
      madeSeconds(progress.encodedSeconds(), progress.encodedFrames(), probed->frameRate);
  // The made length is passed on only when both it and the start are known; a start of 1:35.5
  // becomes 95.5 seconds.
  if (const Expected<ClipOffset>& start = placed->cutFrom.value(); start && length) {
    made = MadeLength{length->seconds, static_cast<double>(start->nanoseconds()) / 1e9, length->counted};
  }
  showClipResult(job.row, job.shownOutput.empty() ? outputFile : job.shownOutput, outputFile, targetFileSize,
                 overlay->requestDuration,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), made);
  return {};
}

}  // namespace virove::inline clip
