// virove-ffmpeg's lines among ffmpeg's: any line is read without fault; a
// stage label read is the label its stage writes, but for leading zeros; a
// notice or stage line the driver writes reads back as what was written.
#include <cstdint>
#include <cstring>
#include <string>

#include "contract/driver_lines.h"
#include "fuzz_check.h"

using namespace virove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<DriverLine> line = parseDriverLine(text)) {
    FUZZ_CHECK(text.starts_with(kDriverLinePrefix), fuzz::shown(text));
    if (line->kind == DriverLine::Kind::Stage) {
      const std::optional<EncodeStage> stage = parseStageLabel(line->text);
      FUZZ_CHECK(stage && parseStageLabel(stageLabel(*stage)) == stage, fuzz::shown(text));
      FUZZ_CHECK(isStageLine(text), fuzz::shown(text));
    }
  }
  if (size >= 9) {
    EncodeStage stage;
    stage.pass = (data[0] & 1) != 0;
    std::memcpy(&stage.number, data + 1, sizeof stage.number);
    std::memcpy(&stage.count, data + 5, sizeof stage.count);
    stage.number %= 1000000000;
    stage.count %= 1000000000;
    const std::string line = stageLine(stage);
    const std::optional<DriverLine> read = parseDriverLine(std::string_view(line).substr(0, line.size() - 1));
    FUZZ_CHECK(read && read->kind == DriverLine::Kind::Stage && parseStageLabel(read->text) == stage,
               fuzz::shown(line));
    const std::string notice = text.substr(9);
    if (!notice.empty() && notice.find('\n') == std::string::npos) {
      const std::string written = noticeLine(notice);
      const std::optional<DriverLine> back =
          parseDriverLine(std::string_view(written).substr(0, written.size() - 1));
      FUZZ_CHECK(back && back->kind == DriverLine::Kind::Notice && back->text == notice, fuzz::shown(written));
    }
  }
  return 0;
}
