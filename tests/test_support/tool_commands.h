#pragma once

// The commands virove sends to its tools, spelled out once for the tests
// that check them.

#include <string>
#include <vector>

namespace virove::testing {

// A clip's encode, after the program's name:
//   -ss SEEK -i INPUT -c:v h264_videotoolbox -allow_sw 1 -vf FILTER
//   -b:v BITRATE -to LENGTH -an -y OUTPUT
struct ClipEncode {
  std::string seek;
  std::string input;
  std::string filter;
  std::string bitrate;  // with its unit, "1810K"
  std::string length;
  std::string output;
};
std::vector<std::string> clipEncodeArgs(const ClipEncode& encode);

// What virove sends its encoder driver for a clip of `input` into `output`
// (by default 1 second from the start at 200K), and for a still.
std::vector<std::string> driverClipArgs(const std::string& input, const std::string& output,
                                        const std::string& bitrate = "200K",
                                        const std::string& length = "1.000000",
                                        const std::string& seek = "0:0.000000");
std::vector<std::string> driverStillArgs(const std::string& input, const std::string& output,
                                         const std::string& seek = "0:0.000000");

// The frame-rate query, after the program's name:
//   -v quiet INPUT -show_entries stream=r_frame_rate -of compact=p=0:nk=1 -select_streams v:0
std::vector<std::string> frameRateQueryArgs(const std::string& input);

// `head` followed by `tail`.
std::vector<std::string> withArgs(std::vector<std::string> head, const std::vector<std::string>& tail);

// `program` followed by `args`.
std::vector<std::string> withProgram(const std::string& program, const std::vector<std::string>& args);

// The words joined by single blanks, as the log shows a command it runs.
std::string spaced(const std::vector<std::string>& words);

}  // namespace virove::testing
