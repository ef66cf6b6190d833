#pragma once

#include <string>

namespace virove {

// A path handed to ffmpeg or ffprobe as an argument, so that the tool opens
// the file it names. A relative path is given as "./" + path, which names the
// same file, when the tool would otherwise read it another way:
// - it starts with "-", which the tool would take for an option;
// - it holds a ":" with no "/" before it, which the tool would take for a
//   protocol ("http://...", "pipe:1", "concat:a|b", "file:x").
// Every other path is passed unchanged.
std::string toolPathArgument(const std::string& path);

}  // namespace virove
