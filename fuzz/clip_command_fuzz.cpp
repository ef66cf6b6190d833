// The clip and still lists: any argument list (the input's NUL-separated
// parts) is sorted without fault, and a list recognised as a clip or still
// is the one its parts build; the parts built into either list are
// recognised as themselves, unless the output is one ffmpeg itself handles.
#include <cstdint>
#include <string>
#include <vector>

#include "contract/clip_command.h"
#include "fuzz_check.h"

using namespace virove;

namespace {

std::vector<std::string> parts(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1) {
    out.push_back(text.substr(start, nul - start));
  }
  out.push_back(text.substr(start));
  return out;
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) {
    out += fuzz::shown(arg) + " | ";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = parts(text);

  const ClipList sorted = classifyArgs(args);
  if (const auto* clip = std::get_if<TranscodeList>(&sorted)) {
    FUZZ_CHECK(transcodeListArgs(*clip) == args, joined(args));
  } else if (const auto* still = std::get_if<CaptureList>(&sorted)) {
    FUZZ_CHECK(captureListArgs(*still) == args, joined(args));
  }

  std::vector<std::string> p = args;
  p.resize(6);
  const TranscodeList clip{p[0], p[1], p[2], p[3], p[4], p[5]};
  const ClipList clipBack = classifyArgs(transcodeListArgs(clip));
  const CaptureList still{p[0], p[1], p[2], p[5]};
  const ClipList stillBack = classifyArgs(captureListArgs(still));
  // Either both are recognised or neither: only the output decides.
  FUZZ_CHECK(std::holds_alternative<OtherList>(clipBack) == std::holds_alternative<OtherList>(stillBack),
             joined(p));
  if (!std::holds_alternative<OtherList>(clipBack)) {
    FUZZ_CHECK(std::get<TranscodeList>(clipBack) == clip, joined(p));
    FUZZ_CHECK(std::get<CaptureList>(stillBack) == still, joined(p));
  } else {
    FUZZ_CHECK(p[5] == "-" || p[5].find(':') != std::string::npos, joined(p));
  }
  return 0;
}
