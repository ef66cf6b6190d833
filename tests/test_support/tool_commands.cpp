/*
 * Builds argument lists for the clip, still and frame-rate commands, so that tests can compare
 * them with recorded ones or run them. The lists leave out the program's name, which withProgram
 * puts in front, and spaced turns a list into one line of text.
 */
#include "test_support/tool_commands.h"

namespace virove::testing {

std::vector<std::string> clipEncodeArgs(const ClipEncode& e) {
  // Option order matters to ffmpeg: -ss before -i seeks in the input, and output time then starts
  // at zero, so -to after it acts as a length.
  return {"-ss",       e.seek,   "-i",  e.input,  "-c:v",  "h264_videotoolbox",
          "-allow_sw", "1",      "-vf", e.filter, "-b:v",  e.bitrate,
          "-to",       e.length, "-an", "-y",     e.output};
}

std::vector<std::string> driverClipArgs(const std::string& input, const std::string& output,
                                        const std::string& bitrate, const std::string& length,
                                        const std::string& seek) {
  // The values follow the field order of ClipEncode; "null" is the filter that passes frames
  // through unchanged.
  return clipEncodeArgs({seek, input, "null", bitrate, length, output});
}

std::vector<std::string> driverStillArgs(const std::string& input, const std::string& output,
                                         const std::string& seek) {
  return {"-ss", seek, "-i", input, "-vf", "null", "-vframes", "1", "-y", output};
}

std::vector<std::string> frameRateQueryArgs(const std::string& input) {
  return {"-v",
          "quiet",
          input,
          "-show_entries",
          "stream=r_frame_rate",
          "-of",
          "compact=p=0:nk=1",
          "-select_streams",
          "v:0"};
}

// The head is taken by value, so the caller's list stays as it was.
std::vector<std::string> withArgs(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::vector<std::string> withProgram(const std::string& program, const std::vector<std::string>& args) {
  return withArgs({program}, args);
}

// Words are not quoted, so one that contains a blank looks like two.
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
