/*
 * Takes one still from a video with ffmpeg, with text drawn on it. screenshot first gets the
 * filter text and the seek position, then ffmpegScreenshotWithTime runs the argument list from
 * captureArgs while an EncoderReport observes the run. A failure of the run and a problem found by
 * the report come back through the same error field, which screenshot passes to fail.
 */
#include "overlay/capture.h"

#include <chrono>

#include "config/options.h"
#include "media/tool_path.h"
#include "overlay/draw_text.h"
#include "overlay/encode_progress.h"
#include "overlay/encoder_report.h"
#include "support/logger.h"

namespace virove {

std::vector<std::string> captureArgs(const std::string& ffmpegBin, const std::string& inputFile,
                                     const std::string& outputFile, const std::string& drawTextOpts,
                                     const std::string& cutAt) {
  // "-ss" stands before "-i", so ffmpeg seeks in the input instead of decoding and dropping
  // everything up to cutAt. "-y" overwrites an existing output without a prompt.
  return {ffmpegBin,    "-ss",      cutAt, "-i", toolPathArgument(inputFile), "-vf",
          drawTextOpts, "-vframes", "1",   "-y", toolPathArgument(outputFile)};
}

WithError<CapturedOutput> ffmpegScreenshotWithTime(const std::string& inputFile,
                                                   const std::string& outputFile,
                                                   const std::string& drawTextOpts,
                                                   const std::string& cutAt) {
  EncoderReport report;
  WithError<CapturedOutput> result =
      exec(captureArgs(options().ffmpegBin, inputFile, outputFile, drawTextOpts, cutAt), report.observer());
  // The report is asked only after a run without an error, so it never replaces the runner's own
  // message. A problem it finds replaces the whole result, captured output included.
  if (!result.err) {
    if (auto problem = report.problem(outputFile, false)) {
      result = WithError<CapturedOutput>{std::nullopt, Error{*problem}};
    }
  }
  return result;
}

void screenshot(const std::string& inputFile, const std::string& outputFile, const std::string& cutFrom,
                const std::string& cutTo, const Config& config) {
  // Taken before the metadata step, so the time shown at the end covers that step as well as
  // ffmpeg.
  const auto started = std::chrono::steady_clock::now();
  logDebug("screenshot processing file:'{}' ({} -> {})", inputFile, cutFrom, cutTo);
  const DrawTextResult overlay = detectMetadataAndGenerateTextOpts(inputFile, outputFile, cutFrom, cutTo,
                                                                   options().printTimestamp, config);
  logInfo("screenshot Draw text options:'{}'", overlay.drawTextOpts);
  const WithError<CapturedOutput> result =
      ffmpegScreenshotWithTime(inputFile, outputFile, overlay.drawTextOpts, overlay.seekPosition);
  if (result.err) {
    fail("screenshot command error: {}\n", result.err->message);
  }
  logDebug("Dump ffmpeg result: {}\n", *result.value);
  showStillResult(outputFile,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace virove
