/*
 * Queries ffprobe for a file's tags, as JSON passed to the metadata decoder, and for the frame
 * rate of its first video stream, as plain text cut down to one value. Both queries go through
 * exec(), so the arguments need no shell quoting.
 */
#include "media/probe.h"

#include <vector>

#include "config/options.h"
#include "media/exec.h"
#include "media/tool_path.h"
#include "support/console.h"

namespace virove {
namespace {

std::string trimWhiteSpace(std::string_view text) {
  constexpr std::string_view kWhite = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) {
    return "";
  }
  const std::size_t last = text.find_last_not_of(kWhite);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// The error prefix tells a failed run from undecodable output. Callers must test err, not the
// optional: it is empty after a failed run but set after a failed decode.
WithError<std::optional<FFProbeMetadata>> FfprobeFormatTags(const std::string& inputFile) {
  const std::vector<std::string> args{
      options().ffprobeBin, "-v",   "quiet",         toolPathArgument(inputFile),
      "-print_format",      "json", "-show_entries", "stream_tags:format_tags"};
  WithError<std::optional<FFProbeMetadata>> result;
  WithError<CapturedOutput> run = exec(args);
  if (run.err) {
    result.err = Error{"command error: " + run.err->message};
    return result;
  }
  // exec() sets the output whenever it reports no error, so the dereference holds.
  WithError<FFProbeMetadata> decoded = decodeProbeMetadata(*run.value);
  result.value = std::move(decoded.value);
  if (decoded.err) {
    result.err = Error{"Unmarshal json error: " + decoded.err->message};
  }
  return result;
}

// Keeps the first field of the first line: "30000/1001|x\n25/1\n" gives "30000/1001". Where a
// separator is missing, find returns npos and substr keeps everything. The fraction stays text,
// and empty output gives an empty string.
std::string frameRateFromProbeOutput(const std::string& output) {
  std::string_view text = output;
  text = text.substr(0, text.find('\n'));
  text = text.substr(0, text.find('|'));
  return trimWhiteSpace(text);
}

// p=0 and nk=1 drop the section name and the key, leaving the bare value for
// frameRateFromProbeOutput.
WithError<std::string> FfprobeGetFramerate(const std::string& inputFile) {
  const std::vector<std::string> args{options().ffprobeBin,
                                      "-v",
                                      "quiet",
                                      toolPathArgument(inputFile),
                                      "-show_entries",
                                      "stream=r_frame_rate",
                                      "-of",
                                      "compact=p=0:nk=1",
                                      "-select_streams",
                                      "v:0"};
  WithError<std::string> result;
  WithError<CapturedOutput> run = exec(args);
  if (run.err) {
    // The failure is printed here and also returned, there without the prefix.
    writeStdout({"command error: ", run.err->message, "\n"});
    result.err = std::move(run.err);
    return result;
  }
  writeStdout({"Dump frameRate result: ", *run.value, "\n"});
  result.value = frameRateFromProbeOutput(*run.value);
  return result;
}

}  // namespace virove
