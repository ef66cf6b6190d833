#pragma once

#include <string>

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

}  // namespace virove::inline process
