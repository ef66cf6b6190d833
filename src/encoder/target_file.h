#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/expected.h"
#include "support/file_system.h"

namespace virove::inline encoder {

// What the driver does with the output path of a clip or still list.
struct TargetFile {
  // The output path as given: its extension chooses ffmpeg's output format.
  std::string given;
  // The name the finished file is renamed onto: the output path itself, or,
  // where that is a symbolic link to an existing file which the system lets
  // this process open for writing through it, the name the links end at
  // (found to be the very file the system opened).
  std::string path;
  // The path names something that exists and is no regular file (a device
  // such as /dev/null, a FIFO): one encode writes into it, as plain ffmpeg
  // would, instead of a file being renamed over it.
  bool writeInPlace = false;
  // The regular file at `path` when it was checked: only a file that is still
  // this one when the clip replaces it passes its mode and owner on.
  std::optional<FileStatus> replaced;
};

// Whose file the output path names.
enum class TargetOwner {
  // Anyone's: the name is treated as ffmpeg would treat it.
  AsGiven,
  // A new, empty, plain file the caller made for this clip (kOwnTargetVariable):
  // the clip is put at that very name and a link there is never followed.
  Caller,
};

// Checks the output path `target` of a list that reads `input` before
// anything runs. Refused, with a message naming the paths and the cause:
// no target at all (an empty name); a name ending in "/" or an existing
// folder, which no file can be written as; a target that is the input
// itself, under any name (compared as files, so "./in.mp4", an absolute
// path, a symbolic link and a hard link all count); an existing target the
// system would not let ffmpeg open for writing through that name (its
// permissions, a symbolic link in a sticky world-writable folder that
// fs.protected_symlinks does not let this user follow, another user's file
// in a sticky folder under fs.protected_regular), with the system's cause as
// ffmpeg prints it ("Permission denied"); links that go round in a loop; a
// symbolic link that leads to no file (no new file is made through a link).
// For TargetOwner::Caller the name must still hold a regular file of this
// user, not a link. Every look at the files goes through `fs`.
Expected<TargetFile> checkTarget(const std::string& target, const std::string& input,
                                 TargetOwner owner = TargetOwner::AsGiven,
                                 FileSystem& fs = systemFileSystem());

// The same for a list that reads several inputs (a joined clip's): the
// target may be none of them.
Expected<TargetFile> checkTarget(const std::string& target, const std::vector<std::string>& inputs,
                                 TargetOwner owner = TargetOwner::AsGiven,
                                 FileSystem& fs = systemFileSystem());

// `path` with the symbolic links at its last component followed, as an
// open() that creates would follow them; the name itself when it is no link.
// The error (of kind Io) is the system's description of the cause.
Expected<std::string> followLinks(const std::string& path, FileSystem& fs = systemFileSystem());

}  // namespace virove::inline encoder
