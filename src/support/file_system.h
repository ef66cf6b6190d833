#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "support/expected.h"
#include "support/files.h"

namespace virove::inline support {

class FileSystem;

// A file or folder a FileSystem opened; closed when this goes away. Like a
// descriptor it keeps naming the very file it opened whatever is done to the
// name meanwhile, and a lock taken through it lasts until it is closed.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(FileSystem& fs, int handle) : fs_(&fs), handle_(handle) {}
  OpenFile(OpenFile&& other) noexcept
      : fs_(std::exchange(other.fs_, nullptr)), handle_(std::exchange(other.handle_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { reset(); }

  bool isOpen() const { return fs_ != nullptr; }
  int handle() const { return handle_; }
  void reset();

 private:
  FileSystem* fs_ = nullptr;
  int handle_ = -1;
};

// The file-system calls (and the few facts of this process and host) that
// the claims of a batch into a folder, the driver's scratch folder and its
// target and tool checks rely on, behind one interface: systemFileSystem()
// makes the system calls; tests use an in-process fake, on which any call
// can be made to fail or to let something else happen first. A failure is
// an error of kind Io with the call's errno (support/system_error.h).
//
// Calls by path let the kernel decide through the name given (its rules for
// links and sticky folders); calls "at" a folder use only a name inside the
// folder opened, whatever its path leads to by now. Nothing that makes or
// opens a file here follows a symbolic link at the last name, except
// status() and openForWritingStatus(), which follow them as ffmpeg would.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // By path.
  // What the path leads to, links followed (stat).
  virtual Expected<FileStatus> status(const std::string& path) = 0;
  // The name itself (lstat).
  virtual Expected<FileStatus> entryStatus(const std::string& path) = 0;
  // The text of the symbolic link at `path`; nothing when it is no link.
  virtual Expected<std::optional<std::string>> linkText(const std::string& path) = 0;
  // Opens the file for writing as a program that writes over it does
  // (O_WRONLY|O_CREAT, without truncating, without waiting) and tells its
  // status; the file is closed again.
  virtual Expected<FileStatus> openForWritingStatus(const std::string& path) = 0;
  // Whether this process may execute `path` by its permissions.
  virtual bool mayExecute(const std::string& path) = 0;
  // Makes `path` as a new, empty file (O_CREAT|O_EXCL|O_NOFOLLOW), open for
  // writing; EEXIST when the name is taken, by anything.
  virtual Expected<OpenFile> createNew(const std::string& path, unsigned mode) = 0;
  // Opens the file for reading, no link followed, without waiting.
  virtual Expected<OpenFile> openToRead(const std::string& path) = 0;
  virtual Expected<OpenFile> openFolder(const std::string& path) = 0;
  virtual MaybeError remove(const std::string& path) = 0;
  // Makes a new folder of mode 0700 from `pattern`, whose last six
  // characters are XXXXXX (mkdtemp); the path made.
  virtual Expected<std::string> makeUniqueFolder(const std::string& pattern) = 0;

  // Through an open file.
  virtual Expected<FileStatus> status(const OpenFile& file) = 0;
  virtual MaybeError writeAll(const OpenFile& file, std::string_view data) = 0;
  // Up to `limit` bytes from the start of the file.
  virtual Expected<std::string> readStart(const OpenFile& file, std::size_t limit) = 0;
  // Takes the exclusive lock of the file without waiting (flock): EWOULDBLOCK
  // when another open file holds it.
  virtual MaybeError lock(const OpenFile& file) = 0;
  virtual MaybeError changeOwner(const OpenFile& file, uid_t owner, gid_t group) = 0;
  virtual MaybeError changeMode(const OpenFile& file, unsigned mode) = 0;

  // At a name in an open folder; no link at the name is followed.
  // The names in the folder, "." and ".." left out: at most `limit`, the
  // reading stops there (a caller that refuses a folder above some size asks
  // for one more and never holds the rest).
  virtual Expected<std::vector<std::string>> names(const OpenFile& folder, std::size_t limit) = 0;
  Expected<std::vector<std::string>> names(const OpenFile& folder) {
    return names(folder, std::numeric_limits<std::size_t>::max());
  }
  virtual Expected<FileStatus> entryStatusAt(const OpenFile& folder, const std::string& name) = 0;
  virtual Expected<OpenFile> openFolderAt(const OpenFile& folder, const std::string& name) = 0;
  // Opens the file for reading, or for reading and writing, without waiting.
  virtual Expected<OpenFile> openAt(const OpenFile& folder, const std::string& name, bool write) = 0;
  // Makes the name as a new file, open for reading and writing.
  virtual Expected<OpenFile> createNewAt(const OpenFile& folder, const std::string& name, unsigned mode) = 0;
  // Moves the name onto `toName` in `to`, replacing what is there.
  virtual MaybeError renameAt(const OpenFile& from, const std::string& fromName, const OpenFile& to,
                              const std::string& toName) = 0;
  // Removes the name: a file, or (`folder`) an empty folder.
  virtual MaybeError removeAt(const OpenFile& folder, const std::string& name, bool isFolder) = 0;

  // This process and host.
  virtual std::string hostName() = 0;
  virtual pid_t processId() = 0;
  virtual uid_t userId() = 0;
  // Whether the process of this host has ended (port::processHasEnded).
  virtual bool processHasEnded(pid_t pid) = 0;

 protected:
  friend class OpenFile;
  FileSystem() = default;
  FileSystem(const FileSystem&) = default;
  FileSystem& operator=(const FileSystem&) = default;
  virtual void close(int handle) = 0;
};

// The system's own file system.
FileSystem& systemFileSystem();

}  // namespace virove::inline support
