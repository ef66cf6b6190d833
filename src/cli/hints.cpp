#include "cli/hints.h"

#include <fmt/format.h>

#include "config/options.h"
#include "support/terminal.h"
#include "support/text_format.h"

namespace virove {
namespace {

std::optional<ParseStop> gParseStop;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string parseStopHint(const ParseStop& stop) {
  const std::string example =
      stop.switchBefore.empty() ? "-print-time=false" : "-" + stop.switchBefore + "=" + stop.word;
  const std::string after = stop.ignoredAfter == 1
                                ? "the argument after it was"
                                : fmt::format("the {} arguments after it were", stop.ignoredAfter);
  return fmt::format(
      "hint: option parsing stopped at {}, so {} not read; a switch takes its value only with \"=\", as in "
      "{}",
      quote(stop.word), after, example);
}

// The tool whose program could not be found, with the option that sets it.
std::optional<std::string> missingToolHint(std::string_view message, std::string_view tool,
                                           std::string_view option, const std::string& bin) {
  if (contains(message, "start " + bin + ": no such file or directory")) {
    return fmt::format(
        "hint: {} does not exist; give the {} program with -{} (a bare name such as -{}={} is looked up in "
        "PATH)",
        bin, tool, option, option, tool);
  }
  if (contains(message, "start " + bin + ": executable file not found in $PATH")) {
    return fmt::format("hint: no {} in the PATH directories; give the {} program's full path with -{}",
                       quote(bin), tool, option);
  }
  return std::nullopt;
}

// A creation time in a camera's own format: the text found and where, taken
// from the decoder's "cannot parse "<text>" in <field> as an RFC 3339 time".
std::optional<std::string> recordingTimeHint(std::string_view message) {
  constexpr std::string_view kHead = "Unmarshal json error: cannot parse ";
  constexpr std::string_view kTail = " as an RFC 3339 time";
  const std::size_t head = message.find(kHead);
  if (head == std::string_view::npos || !message.ends_with(kTail)) {
    return std::nullopt;
  }
  const std::size_t from = head + kHead.size();
  const std::string_view found = message.substr(from, message.size() - from - kTail.size());
  return fmt::format(
      "hint: the recording time {} is not an RFC 3339 time (such as 2019-10-05T04:03:22Z); a clip or still "
      "can do without it: start the clock with -force-start-timestamp=<unix seconds>, or leave the clock out "
      "with -print-time=false",
      found);
}

std::vector<std::string> hintsForThisRun(std::string_view errorMessage) {
  const Options& opts = options();
  return failureHints(errorMessage, HintContext{opts.ffmpegBin, opts.ffprobeBin, gParseStop});
}

}  // namespace

std::optional<ParseStop> findParseStop(const std::vector<std::string>& args, const FlagSet& flags) {
  const std::optional<std::size_t> at = flags.stoppedAt();
  if (!at || *at + 1 >= args.size()) {
    return std::nullopt;
  }
  ParseStop stop{args[*at], args.size() - *at - 1, ""};
  if (*at > 0) {
    std::string_view before = args[*at - 1];
    before.remove_prefix(before.rfind("--", 0) == 0 ? 2 : 1);
    if (!contains(before, "=") && flags.isSwitch(before)) {
      stop.switchBefore = std::string(before);
    }
  }
  return stop;
}

std::vector<std::string> failureHints(std::string_view errorMessage, const HintContext& context) {
  std::vector<std::string> hints;
  if (context.parseStop) {
    hints.push_back(parseStopHint(*context.parseStop));
  }
  std::optional<std::string> missing =
      missingToolHint(errorMessage, "ffprobe", "bin-ffprobe", context.ffprobeBin);
  if (!missing) {
    missing = missingToolHint(errorMessage, "ffmpeg", "bin-ffmpeg", context.ffmpegBin);
  }
  if (missing) {
    hints.push_back(*missing);
  }
  if (std::optional<std::string> time = recordingTimeHint(errorMessage)) {
    hints.push_back(std::move(*time));
  }
  if (contains(errorMessage, "Unrecognized option 'allow_sw'") ||
      contains(errorMessage, "Unknown encoder 'h264_videotoolbox'")) {
    hints.push_back(
        "hint: this ffmpeg has no h264_videotoolbox encoder (only macOS builds do); use -bin-ffmpeg "
        "virove-ffmpeg, which encodes with libx264");
  }
  return hints;
}

void showFailureHints(std::optional<ParseStop> parseStop) {
  gParseStop = std::move(parseStop);
  setFailureNoteSource(&hintsForThisRun);
}

}  // namespace virove
