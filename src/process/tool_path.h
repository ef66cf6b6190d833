#pragma once

#include <string>

#include "support/expected.h"

namespace virove::inline process {

// A path handed to ffmpeg or ffprobe as an argument, so that the tool opens
// the file it names. A relative path is given as "./" + path, which names the
// same file, when the tool would otherwise read it another way:
// - it starts with "-", which the tool would take for an option;
// - it holds a ":" with no "/" before it, which the tool would take for a
//   protocol ("http://...", "pipe:1", "concat:a|b", "file:x").
// Every other path is passed unchanged.
std::string toolPathArgument(const std::string& path);

// Set by virove for the encoder run of a batch row into a folder, to the
// output argument exactly as that run passes it (toolPathArgument of the
// row's partial name): the name holds a new, empty, plain file that virove
// made for the clip itself. virove-ffmpeg then puts the clip at that very
// name and never follows a symbolic link found there: only someone else can
// have put it there.
inline constexpr const char* kOwnTargetVariable = "VIROVE_FFMPEG_OWN_TARGET";

// The environment variable that names the ffmpeg virove-ffmpeg runs (a path,
// or a name looked up in PATH).
inline constexpr const char* kRealFfmpegVariable = "VIROVE_REAL_FFMPEG";

// The encoder program that keeps a clip within its size, for a clip only it
// makes (one joined from several inputs), given the -bin-ffmpeg `ffmpegBin`:
// that program itself when it is a virove-ffmpeg; otherwise the
// virove-ffmpeg installed beside this program, which is told, through this
// process's environment that it inherits, to run `ffmpegBin`. The error says
// where it was looked for.
Expected<std::string> sizeKeepingEncoder(const std::string& ffmpegBin);

}  // namespace virove::inline process
