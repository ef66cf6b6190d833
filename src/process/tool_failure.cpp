#include "process/tool_failure.h"

#include <deque>

#include "contract/driver_lines.h"
#include "support/ascii.h"
#include "support/files.h"

namespace virove::inline process {
namespace {

// The lines shown before the cause, at most; the last ones are kept.
constexpr std::size_t kLinesBefore = 8;
// The longest line shown whole, in bytes.
constexpr std::size_t kLongestLine = 240;

// Progress reports and pass markers, and the banner ffmpeg and ffprobe start
// with (their version, build and libraries), say nothing of a failure.
bool isNoFailureLine(std::string_view line, std::string_view untrimmed) {
  return line.starts_with("frame=") || line.starts_with("size=") || isStageLine(line) ||
         line.starts_with("ffmpeg version ") ||
         line.starts_with("ffprobe version ") || untrimmed.starts_with("  built with ") ||
         untrimmed.starts_with("  configuration: ") || untrimmed.starts_with("  lib");
}

// A line cut to kLongestLine bytes, at the start of a UTF-8 character.
std::string shortened(std::string_view line) {
  if (line.size() <= kLongestLine) {
    return std::string(line);
  }
  std::size_t end = kLongestLine;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) {
    --end;
  }
  return std::string(line.substr(0, end)) + "...";
}

}  // namespace

void describeToolFailure(Error& error, std::string_view program, std::string_view command,
                         std::string_view stderrText, std::string_view reason) {
  std::deque<std::string_view> lines;
  while (!stderrText.empty()) {
    const std::size_t end = stderrText.find_first_of("\r\n");
    const std::string_view untrimmed = stderrText.substr(0, end);
    const std::string_view line = trimmedBlanks(untrimmed);
    if (!line.empty() && !isNoFailureLine(line, untrimmed)) {
      lines.push_back(line);
      if (lines.size() > kLinesBefore + 1) {
        lines.pop_front();
      }
    }
    if (end == std::string_view::npos) {
      break;
    }
    stderrText.remove_prefix(end + 1);
  }
  const std::string ending = std::string(baseName(program)) + ", " + std::string(reason);
  error.command = std::string(command);
  error.toolLines.clear();
  if (lines.empty()) {
    error.brief = ending;
    return;
  }
  error.brief = shortened(lines.back()) + " (" + ending + ")";
  lines.pop_back();
  for (const std::string_view line : lines) {
    error.toolLines += shortened(line) + "\n";
  }
}

}  // namespace virove::inline process
