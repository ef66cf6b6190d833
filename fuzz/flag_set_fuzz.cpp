// The option parser, fed argument lists (NUL-separated inputs) against the
// program's seventeen options.
// - Whatever it accepts, written back as -name=value for every option, parses
//   again to the same values.
// - The integer reader agrees with strtoll on the forms both read (decimal,
//   0x hexadecimal, leading-0 octal) and reads back every value it renders.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/flag_set.h"
#include "cli/option_registration.h"
#include "config/options.h"
#include "fuzz_check.h"

using namespace virove;

namespace {

// The name and value travel in one argument, so an empty value or one starting with "-" stays
// attached to its option. The result also serves as the comparison key for two Options at the end
// of the run: an option left out of this list is neither written back nor compared.
std::vector<std::string> asArguments(const Options& o) {
  const auto b = [](bool value) { return std::string(value ? "true" : "false"); };
  return {"-input=" + o.inputPath,
          "-target=" + o.targetPath,
          "-postfix=" + o.processedPostfix,
          "-batch=" + b(o.batchMode),
          "-cut-from=" + o.cutTimeBegin,
          "-cut-to=" + o.cutTimeEnd,
          "-size=" + o.targetVideoSize,
          "-screenshot=" + b(o.screenshotMode),
          "-print-time=" + b(o.printTimestamp),
          "-bin-ffmpeg=" + o.ffmpegBin,
          "-bin-ffprobe=" + o.ffprobeBin,
          "-video-metadata-timezone=" + std::to_string(o.videoMetadataTimezone),
          "-detect-time=" + b(o.detectTimeMode),
          "-force-start-timestamp=" + std::to_string(o.foreceStartTimestamp),
          "-debug=" + b(o.debugMode),
          "-crop-video=" + o.cropVideo,
          "-test-font-path=" + b(o.modeTestFontPath)};
}

// Decimal, 0x/0X hexadecimal or leading-0 octal, with an optional sign: the
// forms strtoll reads with base 0.
bool strtollForm(const std::string& text) {
  // The whole text has to match, because strtoll itself would skip leading spaces and stop quietly
  // at the first character it can't read.
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    ++pos;
  }
  const std::string body = text.substr(pos);
  if (body.empty()) {
    return false;
  }
  // An empty range counts as no match, so a prefix without digits after it can't pass.
  const auto all = [&](std::size_t from, auto predicate) {
    if (from >= body.size()) {
      return false;
    }
    for (std::size_t i = from; i < body.size(); ++i) {
      if (!predicate(body[i])) {
        return false;
      }
    }
    return true;
  };
  // A bare "0x" is too short for this branch and falls to the octal one, where the "x" is refused.
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    return all(2, [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
  }
  // "0" stands alone as zero; "017" passes and "08" doesn't, since 8 is no octal digit.
  if (body[0] == '0') {
    return body.size() == 1 || all(1, [](char c) { return c >= '0' && c <= '7'; });
  }
  return all(0, [](char c) { return c >= '0' && c <= '9'; });
}

// For "-017" strtoll gives -15, the reader must give the same, and "-15" must then read back as
// -15. A text outside strtollForm is held only to the second half: a value that reads back, or one
// of the two known errors.
void checkInteger(const std::string& text) {
  const IntParse parsed = parseInt64Literal(text);
  if (strtollForm(text)) {
    // strtoll sets errno on overflow but doesn't clear it on success, so a stale ERANGE would pass
    // for an overflow here.
    errno = 0;
    const long long expected = std::strtoll(text.c_str(), nullptr, 0);
    if (errno == ERANGE) {
      FUZZ_CHECK(parsed.error == "value out of range", fuzz::shown(text));
    } else {
      // FUZZ_CHECK evaluates its detail only when the condition fails, so the error is
      // dereferenced only when there is one.
      FUZZ_CHECK(!parsed.error, fuzz::shown(text) + ": " + *parsed.error);
      FUZZ_CHECK(parsed.value == expected, fuzz::shown(text));
    }
  }
  if (!parsed.error) {
    const IntParse again = parseInt64Literal(std::to_string(parsed.value));
    FUZZ_CHECK(!again.error && again.value == parsed.value, fuzz::shown(text));
  } else {
    FUZZ_CHECK(parsed.error == "parse error" || parsed.error == "value out of range", *parsed.error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t start = 0;
  // With "<=", a text ending in NUL yields a last empty argument, and an empty input yields one
  // empty argument.
  while (start <= text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (!text.empty() && text.find('\0') == std::string::npos) {
    checkInteger(text);
  }

  Options values;
  FlagSet flags;
  registerOptions(flags, values);
  const auto failure = flags.parse(args);
  if (failure) {
    return 0;
  }
  const std::vector<std::string> written = asArguments(values);
  // A fresh Options and FlagSet make the second result depend on the written arguments alone, not
  // on values left from the first parse.
  Options again;
  FlagSet second;
  registerOptions(second, again);
  const auto secondFailure = second.parse(written);
  FUZZ_CHECK(!secondFailure, fuzz::shown(text) + ": " + secondFailure->message);
  FUZZ_CHECK(asArguments(again) == written, fuzz::shown(text));
  return 0;
}
