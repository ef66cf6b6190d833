#include "test_support/tool_commands.h"

namespace virove::testing {

std::vector<std::string> clipEncodeArgs(const ClipEncode& e) {
  return {"-ss",  e.seek,    "-i",  e.input,  "-c:v", "h264_videotoolbox", "-allow_sw", "1", "-vf", e.filter,
          "-b:v", e.bitrate, "-to", e.length, "-an",  "-y",                e.output};
}

std::vector<std::string> frameRateQueryArgs(const std::string& input) {
  return {"-v", "quiet", input, "-show_entries", "stream=r_frame_rate", "-of", "compact=p=0:nk=1",
          "-select_streams", "v:0"};
}

std::vector<std::string> withProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

std::string spaced(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) {
      out += ' ';
    }
    out += word;
  }
  return out;
}

}  // namespace virove::testing
