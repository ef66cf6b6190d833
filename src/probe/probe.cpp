/*
 * Puts three questions about a media file to ffprobe, each as one run of the tool through the
 * caller's runner, and turns the printed text into a value. The tags go through the JSON decoder,
 * while the duration and the frame rate are trimmed and read as plain text. A failed run passes
 * through queryFailure in each query, so callers can tell a quiet failure by its cause. Only the
 * frame-rate query writes to the console.
 */
#include "probe/probe.h"

#include <cmath>
#include <utility>
#include <vector>

#include "process/tool_path.h"
#include "support/console.h"
#include "support/float_parse.h"

namespace virove::inline probe {
namespace {

std::string trimWhiteSpace(std::string_view text) {
  constexpr std::string_view kWhite = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kWhite);
  // For empty or all-white text, substr would otherwise get npos as its start and throw.
  if (first == std::string_view::npos) {
    return "";
  }
  const std::size_t last = text.find_last_not_of(kWhite);
  return std::string(text.substr(first, last - first + 1));
}

// The runner's error for a quiet query, with its cause when ffprobe gave
// up on the input.
Error queryFailure(Error error) {
  // Other exit statuses and other kinds of error, such as an interrupt, go back without the cause.
  if (error.kind == ErrorKind::ToolFailed && error.status == 1) {
    error.because(kQuietProbeFailure);
  }
  return error;
}

}  // namespace

Expected<FFProbeMetadata> FfprobeFormatTags(const MediaTools& tools, const std::string& inputFile) {
  const std::vector<std::string> args{tools.ffprobe,   "-v",   "quiet",         toolPathArgument(inputFile),
                                      "-print_format", "json", "-show_entries", "stream_tags:format_tags"};
  Expected<std::string> run = tools.runner.run(args);
  if (!run) {
    return withContext("command error: ", queryFailure(std::move(run).error()));
  }
  Expected<FFProbeMetadata> decoded = decodeProbeMetadata(*run);
  if (!decoded) {
    return withContext("Unmarshal json error: ", std::move(decoded).error());
  }
  return decoded;
}

Expected<std::optional<double>> FfprobeFormatDuration(const MediaTools& tools, const std::string& inputFile) {
  const std::vector<std::string> args{tools.ffprobe,    "-v", "quiet", "-show_entries", "format=duration",
                                      "-of", "default=noprint_wrappers=1:nokey=1", toolPathArgument(inputFile)};
  Expected<std::string> run = tools.runner.run(args);
  if (!run) {
    return withContext("command error: ", queryFailure(std::move(run).error()));
  }
  const std::optional<double> seconds = parseFloat64(trimWhiteSpace(*run));
  // Output that is no number, or an infinite or negative one, gives an empty optional inside a
  // successful result, so callers must check for an error and for a missing length separately.
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) {
    return std::optional<double>();
  }
  return seconds;
}

std::string frameRateFromProbeOutput(const std::string& output) {
  std::string_view text = output;
  // Without a newline or a bar, find gives npos and substr keeps the whole text. "30/1|\n" becomes
  // "30/1|" here and "30/1" after the next cut.
  text = text.substr(0, text.find('\n'));
  text = text.substr(0, text.find('|'));
  return trimWhiteSpace(text);
}

Expected<std::string> FfprobeGetFramerate(const MediaTools& tools, const std::string& inputFile) {
  const std::vector<std::string> args{tools.ffprobe,
                                      "-v",
                                      "quiet",
                                      toolPathArgument(inputFile),
                                      "-show_entries",
                                      "stream=r_frame_rate",
                                      "-of",
                                      "compact=p=0:nk=1",
                                      "-select_streams",
                                      "v:0"};
  Expected<std::string> run = tools.runner.run(args);
  if (!run) {
    // On a terminal that shows both streams the error line that ends the
    // run says it, cause first.
    if (run.error().kind != ErrorKind::Interrupted && !tools.console.bothAreTerminals()) {
      // The run fails with the probe's error either way.
      [[maybe_unused]] const MaybeError unwritten =
          tools.console.writeOut({"command error: ", run.error().message, "\n"});
    }
    return queryFailure(std::move(run).error());
  }
  // A failed write of the echo fails the whole query, although the rate has already been read.
  if (MaybeError failed = tools.console.writeOut({"Dump frameRate result: ", *run, "\n"})) {
    return std::move(*failed);
  }
  return frameRateFromProbeOutput(*run);
}

}  // namespace virove::inline probe
