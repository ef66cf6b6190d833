#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/expected.h"
#include "support/file_system.h"
#include "support/files.h"

namespace virove::inline encoder {

// A private folder beside an output file, holding everything the encodes of
// one run write (candidate clips, two-pass statistics). The finished clip is
// renamed out of it onto the target, which is therefore replaced in one step
// and only on success; whatever else is in the folder is removed with it.
//
// The folder and the one it sits in are held open from the start, and every
// removal goes through those descriptors: a name swapped for a symbolic link
// in the meantime (the target's folder may be writable by others) never
// leads a removal out of the folder.
class ScratchDir {
 public:
  // Makes ".virove-ffmpeg-XXXXXX" in the folder of `target` (the name the
  // clip is renamed onto: no symbolic link is followed there), holding a lock on its file
  // "owner.lock" for as long as this object lives (the system drops the lock
  // when the process ends, however it ends). The files in it take the
  // extension of `formatName`, the output name as given to the driver. Every
  // call on the files goes through `fs`, which must outlive the folder.
  static Expected<ScratchDir> besideTarget(const std::string& target, const std::string& formatName,
                                           FileSystem& fs = systemFileSystem());

  ScratchDir(ScratchDir&& other) noexcept = default;
  ScratchDir& operator=(ScratchDir&&) = delete;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::string& path() const { return path_; }

  // A path inside the folder: `stem`, then the target's extension when it
  // has a plain one (it chooses ffmpeg's output format).
  std::string file(const std::string& stem) const;

  // Moves `file` (a path made by file()) onto the target's name in the
  // folder held open since the start: the name itself is replaced, never
  // followed. A file it replaces that is still `replaced` (the regular file
  // the target's check found there) passes on its permission bits, and its
  // owner and group as far as this process may set them, as writing into it
  // would have kept them; anything else put there since keeps nothing of
  // its own. The error says why the move failed.
  MaybeError commit(const std::string& file, const std::optional<FileStatus>& replaced) const;

  // Removes one file of the folder (a candidate that lost).
  void discard(const std::string& file) const;

 private:
  ScratchDir(FileSystem& fs, std::string path, std::string name, std::string target, std::string extension,
             OpenFile parent, OpenFile folder, OpenFile lock);

  FileSystem* fs_;
  std::string path_;
  std::string name_;  // the folder's name in its parent
  std::string target_;
  std::string targetName_;  // the target's name in the parent folder
  std::string extension_;
  OpenFile parent_;
  OpenFile folder_;
  OpenFile lock_;
};

// Removes the scratch folders beside `target` whose owner ended without
// removing them (a driver killed with SIGKILL): those that are folders (not
// links) of this process's user, whose lock file, also this user's, nobody
// holds and names a process of this host that no longer exists. Any other
// folder (no lock file, another user's or host's, a live owner's) is left
// alone. Returns the folders removed.
std::vector<std::string> removeAbandonedScratchDirs(const std::string& target,
                                                    FileSystem& fs = systemFileSystem());

// The folder part of a path ("." when there is none), and its extension
// ("mp4" for "a/b.mp4"; empty unless 1 to 10 ASCII letters and digits).
std::string folderOf(const std::string& path);
std::string plainExtension(const std::string& path);

}  // namespace virove::inline encoder
