/*
 * Takes one still frame from a video, with the overlay drawn on it. screenshot probes the input,
 * turns a cut written as a date into an offset, builds the filter text and runs ffmpeg through
 * ffmpegScreenshotWithTime. The steps depend on that order: placing a date needs the probed
 * recording time, and the filter step reads only offsets.
 */
#include "clip/capture.h"

#include <chrono>
#include <utility>

#include "clip/clip_filter.h"
#include "clip/clock_cut.h"
#include "contract/clip_command.h"
#include "process/tool_path.h"
#include "progress/encode_progress.h"
#include "progress/encoder_report.h"
#include "support/logger.h"

namespace virove::inline clip {

std::vector<std::string> captureArgs(const std::string& ffmpegBin, const std::string& inputFile,
                                     const std::string& outputFile, const std::string& drawTextOpts,
                                     const std::string& cutAt) {
  std::vector<std::string> args{ffmpegBin};
  for (std::string& arg :
       captureListArgs({cutAt, toolPathArgument(inputFile), drawTextOpts, toolPathArgument(outputFile)})) {
    args.push_back(std::move(arg));
  }
  return args;
}

Expected<std::string> ffmpegScreenshotWithTime(const MediaTools& tools, const std::string& inputFile,
                                               const std::string& outputFile, const std::string& drawTextOpts,
                                               const std::string& cutAt) {
  EncoderReport report;
  DriverNotices notices;
  // Each piece of output goes to both readers as it arrives. They are locals captured by
  // reference, so the callback must not be kept after run returns.
  Expected<std::string> result = tools.runner.run(
      captureArgs(tools.ffmpeg, inputFile, outputFile, drawTextOpts, cutAt), [&](std::string_view bytes) {
        report.take(bytes);
        notices.onStderr(bytes);
      });
  if (result) {
    // A run that the runner counts as a success can still fail here, when the report of ffmpeg's
    // output names a problem.
    if (auto problem = report.problem(outputFile, false)) {
      return Error{*problem, ErrorKind::ToolFailed};
    }
  } else {
    report.explain(result.error());
  }
  return result;
}

MaybeError screenshot(const MediaTools& tools, const ClipJob& job) {
  const auto started = std::chrono::steady_clock::now();
  const std::string& inputFile = job.inputFile;
  const std::string& outputFile = job.outputFile;
  logDebug("screenshot processing file:'{}' ({} -> {})", inputFile, job.cutFrom.text(), job.cutTo.text());
  const Expected<bool> clockCut = cutsByClock(job);
  // A mix of a date and an offset counts as false for now; placeOnClock makes the same check and
  // returns the error. A cut by date needs the recording time even when no clock is drawn.
  const bool byClock = clockCut && *clockCut;
  Expected<ClipProbe> probed = probeClipInput(tools, inputFile, job.metadataTimezone,
                                              byClock || clockNeedsRecordingTime(job.printTimestamp, job.config));
  if (!probed) {
    return std::move(probed).error();
  }
  const Expected<ClipJob> placed = placeOnClock(tools, job, *probed, true);
  if (!placed) {
    return placed.error();
  }
  // Takes the placed job, since the original may still hold a date, which is refused as an offset.
  const Expected<DrawTextResult> overlay = detectMetadataAndGenerateTextOpts(*placed, *probed);
  if (!overlay) {
    return overlay.error();
  }
  logInfo("screenshot Draw text options:'{}'", overlay->drawTextOpts);
  // The seek position can differ from the cut-from text: 1:30 is passed as 90.000000.
  Expected<std::string> result =
      ffmpegScreenshotWithTime(tools, inputFile, outputFile, overlay->drawTextOpts, overlay->seekPosition);
  if (!result) {
    return withContext("screenshot command error: ", std::move(result).error(), "\n").because(kStillCaptureFailed);
  }
  logParts(LogLevel::Debug, {"Dump ffmpeg result: ", *result, "\n"});
  // The time shown counts from the start of screenshot, so it includes the probes.
  showStillResult(outputFile,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return {};
}

}  // namespace virove::inline clip
