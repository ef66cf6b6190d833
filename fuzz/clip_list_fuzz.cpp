// The driver's sorting of an argument list (the bytes split at NUL into
// arguments). A list sorted as virove's clip or still command holds the
// command's fixed words in their places, its values are the arguments at
// theirs, and its output is a plain file path (neither "-" nor a protocol);
// a list of another length is never one of them. Sorting is the same for
// the same list.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "encoder/clip_list.h"
#include "fuzz_check.h"

using namespace virove;
using virove::fuzz::shown;

namespace {

std::vector<std::string> splitArgs(const std::string& text) {
  std::vector<std::string> args;
  std::size_t at = 0;
  while (at <= text.size() && !text.empty()) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    args.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

bool samePlaces(const std::vector<std::string>& args, const std::vector<std::pair<std::size_t, std::string>>& fixed) {
  for (const auto& [index, word] : fixed) {
    if (args[index] != word) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = splitArgs(text);
  const ClipList list = classifyArgs(args);
  if (const auto* clip = std::get_if<TranscodeList>(&list)) {
    FUZZ_CHECK(args.size() == 17, shown(text));
    FUZZ_CHECK(samePlaces(args, {{0, "-ss"}, {2, "-i"}, {4, "-c:v"}, {5, "h264_videotoolbox"}, {6, "-allow_sw"},
                                 {7, "1"}, {8, "-vf"}, {10, "-b:v"}, {12, "-to"}, {14, "-an"}, {15, "-y"}}),
               shown(text));
    FUZZ_CHECK(clip->seek == args[1] && clip->input == args[3] && clip->filter == args[9] &&
                   clip->bitrate == args[11] && clip->length == args[13] && clip->output == args[16],
               shown(text));
  } else if (const auto* still = std::get_if<CaptureList>(&list)) {
    FUZZ_CHECK(args.size() == 10, shown(text));
    FUZZ_CHECK(samePlaces(args, {{0, "-ss"}, {2, "-i"}, {4, "-vf"}, {6, "-vframes"}, {7, "1"}, {8, "-y"}}),
               shown(text));
    FUZZ_CHECK(still->seek == args[1] && still->input == args[3] && still->filter == args[5] &&
                   still->output == args[9],
               shown(text));
  }
  const std::string* output = nullptr;
  if (const auto* clip = std::get_if<TranscodeList>(&list)) {
    output = &clip->output;
  } else if (const auto* still = std::get_if<CaptureList>(&list)) {
    output = &still->output;
  }
  if (output != nullptr) {
    FUZZ_CHECK(*output != "-", shown(text));
    FUZZ_CHECK(!output->starts_with("pipe:"), shown(text));
  }
  FUZZ_CHECK(classifyArgs(args).index() == list.index(), shown(text));
  return 0;
}
