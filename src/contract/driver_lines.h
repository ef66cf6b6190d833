#pragma once

// The lines virove-ffmpeg writes to its standard error among ffmpeg's, which
// virove reads while the encoder runs:
//
//   virove-ffmpeg: pass 1/3     before each encode: its stage ("pass" for the
//   virove-ffmpeg: attempt 2/3  passes of a two-pass encode, else "attempt"),
//                               its number and how many there may be
//   virove-ffmpeg: note: TEXT   what the person running the clip should know
//   virove-ffmpeg: TEXT         any other line of the driver's (a refusal, the
//                               clip kept)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace virove::inline contract {

inline constexpr std::string_view kDriverLinePrefix = "virove-ffmpeg: ";

struct EncodeStage {
  bool pass = false;  // else an attempt
  std::uint32_t number = 0;
  std::uint32_t count = 0;

  friend bool operator==(const EncodeStage&, const EncodeStage&) = default;
};

// "pass 1/3", "attempt 2/3".
std::string stageLabel(const EncodeStage& stage);
// A label: "pass " or "attempt ", then one to nine digits, "/", one to nine
// digits.
std::optional<EncodeStage> parseStageLabel(std::string_view label);

// A driver line with its line end.
std::string driverLine(std::string_view message);
std::string stageLine(const EncodeStage& stage);
std::string noticeLine(std::string_view text);

// A line of the encoder's standard error read as one of the driver's.
struct DriverLine {
  enum class Kind { Stage, Notice, Other };
  Kind kind = Kind::Other;
  // The stage's label as written, the notice's text, or the line's message.
  std::string_view text;
};

// `line` without its line end; nothing for a line that is not the driver's.
std::optional<DriverLine> parseDriverLine(std::string_view line);

// Whether a line (its blanks trimmed) is a stage marker, which says nothing
// of how a run failed.
bool isStageLine(std::string_view line);

}  // namespace virove::inline contract
