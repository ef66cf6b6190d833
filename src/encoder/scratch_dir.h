#pragma once

#include <expected>
#include <string>
#include <vector>

#include "support/unique_fd.h"

namespace virove {

// A private folder beside an output file, holding everything the encodes of
// one run write (candidate clips, two-pass statistics). The finished clip is
// renamed out of it onto the target, which is therefore replaced in one step
// and only on success; whatever else is in the folder is removed with it.
class ScratchDir {
 public:
  // Makes ".virove-ffmpeg-XXXXXX" in the folder of `target`, holding a lock
  // on its file "owner.lock" for as long as this object lives (the system
  // drops the lock when the process ends, however it ends).
  static std::expected<ScratchDir, std::string> besideTarget(const std::string& target);

  ScratchDir(ScratchDir&& other) noexcept;
  ScratchDir& operator=(ScratchDir&&) = delete;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::string& path() const { return path_; }

  // A path inside the folder: `stem`, then the target's extension when it
  // has a plain one (it chooses ffmpeg's output format).
  std::string file(const std::string& stem) const;

  // Moves `file` onto the target, giving it the permission bits of the file
  // it replaces, if any.
  std::expected<void, std::string> commit(const std::string& file) const;

  // Removes one file of the folder (a candidate that lost).
  static void discard(const std::string& file);

 private:
  ScratchDir(std::string path, std::string target, std::string extension, UniqueFd lock);

  std::string path_;
  std::string target_;
  std::string extension_;
  UniqueFd lock_;
};

// Removes the scratch folders beside `target` whose owner ended without
// removing them (a driver killed with SIGKILL): those whose lock file nobody
// holds and names a process of this host that no longer exists. Any other
// folder (no lock file, another host's, a live owner's) is left alone.
// Returns the folders removed.
std::vector<std::string> removeAbandonedScratchDirs(const std::string& target);

// The folder part of a path ("." when there is none), and its extension
// ("mp4" for "a/b.mp4"; empty unless 1 to 10 ASCII letters and digits).
std::string folderOf(const std::string& path);
std::string plainExtension(const std::string& path);

}  // namespace virove
