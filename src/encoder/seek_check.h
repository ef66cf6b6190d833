#pragma once

#include <optional>
#include <string>

#include "encoder/seek_plan.h"
#include "process/command_runner.h"
#include "support/expected.h"
#include "support/file_system.h"

namespace virove::inline encoder {

// The environment variable naming the ffprobe that checks seeks (a path, or a
// name looked up in PATH); unset or empty: "ffprobe" in the real ffmpeg's
// folder, else "ffprobe" from PATH.
inline constexpr const char* kRealFfprobeVariable = "VIROVE_REAL_FFPROBE";

// The ffprobe to use beside the real ffmpeg at `ffmpeg`, or a text naming
// what was looked for.
Expected<std::string> findRealFfprobe(const std::string& ffmpeg, FileSystem& fs = systemFileSystem());

// What a cut's seek needs.
struct SeekCheck {
  // The rewrite that makes it exact; none when ffmpeg's own seek is exact on
  // this input at this offset.
  std::optional<ExactSeek> rewrite;
  // A line for standard error when the seek could not be checked (no
  // ffprobe, or one that failed, was killed or listed nothing): the rewrite
  // is then the one that needs no probe, decoding from the start.
  std::string note;
  // SIGINT, SIGTERM, SIGHUP or SIGQUIT, when one arrived while ffprobe ran.
  int interruptSignal = 0;
};

// Asks `ffprobe` (run by `runner`; when there is none, the note says so)
// where ffmpeg's input seek to `seek` lands in `input`: on a keyframe at or
// before the instant (indexed MP4, MOV, Matroska) nothing is rewritten and no
// further probe runs; elsewhere (MPEG transport and program streams, seeking
// by bisection) the packets before the instant are listed to find the
// keyframe that precedes it (one listing from the start to just past the cut
// when the cut is near the start; further in, stretches back from the cut,
// each listed once), and the rewrite seeks to that keyframe and trims to the
// instant. A seek of 0 is not probed: it lands on the first packet,
// where decoding starts anyway. `length` is the clip's length as ffmpeg's -to
// got it (none for a still). When `landing` is given, it receives what the
// landing probe printed (the input's length, frame rate and picture size
// among it), if that probe ran and read the input.
SeekCheck checkSeek(ToolRunner& runner, const Expected<std::string>& ffprobe, const std::string& input,
                    const std::string& seek, const std::optional<std::string>& length,
                    std::optional<PacketListing>* landing = nullptr);

// The seek and filter text an encode runs with.
void applySeekCheck(const SeekCheck& check, std::string& seek, std::string& filter);

}  // namespace virove::inline encoder
