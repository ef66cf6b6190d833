#pragma once

#include <string>

#include "support/expected.h"

namespace virove {

// What the driver does with the output path of a clip or still list.
struct TargetFile {
  // The output path as given: its extension chooses ffmpeg's output format.
  std::string given;
  // The name the finished file is renamed onto: the output path with its
  // symbolic links followed to the name they end at, which need not exist
  // yet (ffmpeg, writing through the links, would create it there).
  std::string path;
  // The path names something that exists and is no regular file (a device
  // such as /dev/null, a FIFO): one encode writes into it, as plain ffmpeg
  // would, instead of a file being renamed over it.
  bool writeInPlace = false;
};

// Checks the output path `target` of a list that reads `input` before
// anything runs. Refused, with a message naming the paths and the cause:
// no target at all (an empty name); a name ending in "/" or an existing
// folder, which no file can be written as; a target that is the input
// itself, under any name (compared as files, so "./in.mp4", an absolute
// path, a symbolic link and a hard link all count); an existing target this
// process may not write; links that go round in a loop.
Expected<TargetFile> checkTarget(const std::string& target, const std::string& input);

// `path` with the symbolic links at its last component followed, as an
// open() that creates would follow them; the name itself when it is no link.
// The error (of kind Io) is the system's description of the cause.
Expected<std::string> followLinks(const std::string& path);

}  // namespace virove
