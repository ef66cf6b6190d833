// The H.264 encoders in the output of `ffmpeg -encoders`. Every name found
// is a non-empty word of the listing, on a line that names "(codec h264)",
// and each appears once for every line that lists it.
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/encoder_choice.h"
#include "fuzz_check.h"

using namespace virove;
using virove::fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> names = h264Encoders(text);
  for (const std::string& name : names) {
    FUZZ_CHECK(!name.empty(), shown(text));
    FUZZ_CHECK(name.find_first_of(" \t\r\n") == std::string::npos, shown(text) + " -> " + shown(name));
    bool listed = false;
    for (std::size_t at = 0; at <= text.size() && !listed;) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) {
        end = text.size();
      }
      const std::string line = text.substr(at, end - at);
      listed = line.find(name) != std::string::npos && line.find("(codec h264)") != std::string::npos;
      at = end + 1;
    }
    FUZZ_CHECK(listed, shown(text) + " -> " + shown(name));
  }
  return 0;
}
