/*
 * Makes the system calls behind the FileSystem interface and manages the lifetime of the files
 * they open. Calls that open something pass the new descriptor through opened(), which turns a
 * failure into an error or wraps the descriptor in an OpenFile tied to this file system. That
 * OpenFile later hands the descriptor back to close(). Failures are read from errno straight after
 * the call, before another call can change it. An OpenFile holds a plain pointer to its file
 * system, which therefore has to outlive it.
 */
#include "support/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/file.h>
#include <sys/stat.h>

#include "port/port.h"
#include "support/system_error.h"

namespace virove::inline support {

// Closes the file held so far before taking over the other's, which is left not open so that the
// descriptor is closed once. Without the check for self-assignment the file would be closed and
// lost.
OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    reset();
    fs_ = std::exchange(other.fs_, nullptr);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

// A null fs_ marks an OpenFile that holds nothing, so a second reset, or the destructor after one,
// does nothing.
void OpenFile::reset() {
  if (fs_ != nullptr) {
    fs_->close(handle_);
    fs_ = nullptr;
    handle_ = -1;
  }
}

namespace {

Error lastError() { return systemError(errno); }

// Each handle is the descriptor itself.
class SystemFileSystem final : public FileSystem {
 public:
  Expected<FileStatus> status(const std::string& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      return lastError();
    }
    return fileStatusOf(info);
  }

  Expected<FileStatus> entryStatus(const std::string& path) override {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      return lastError();
    }
    return fileStatusOf(info);
  }

  Expected<std::optional<std::string>> linkText(const std::string& path) override {
    struct stat info {};
    // A path that cannot be examined counts as no link here, not as an error; only a failing
    // readlink is reported.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return std::optional<std::string>();
    }
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
    if (got < 0) {
      return lastError();
    }
    // readlink cuts a long text off without saying so and adds no terminator. A completely filled
    // buffer may therefore hold a cut text and is refused, and the string is built from the length
    // returned.
    if (static_cast<std::size_t>(got) >= text.size()) {
      return systemError(ENAMETOOLONG);
    }
    return std::optional<std::string>(std::string(text.data(), static_cast<std::size_t>(got)));
  }

  Expected<FileStatus> openForWritingStatus(const std::string& path) override {
    // A missing file is created by this and stays behind. O_NONBLOCK keeps the open from waiting
    // on a named pipe that has no reader; it fails instead.
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
      return lastError();
    }
    return fileStatusOf(info);
  }

  bool mayExecute(const std::string& path) override { return ::access(path.c_str(), X_OK) == 0; }

  Expected<OpenFile> createNew(const std::string& path, unsigned mode) override {
    return opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                         static_cast<mode_t>(mode)));
  }

  Expected<OpenFile> openToRead(const std::string& path) override {
    // A symbolic link at the last name fails with ELOOP, and a named pipe opens at once even
    // without a writer.
    return opened(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  }

  Expected<OpenFile> openFolder(const std::string& path) override {
    // Follows a symbolic link at the last name, unlike openFolderAt; anything but a folder fails
    // with ENOTDIR.
    return opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  MaybeError remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) {
      return lastError();
    }
    return {};
  }

  Expected<std::string> makeUniqueFolder(const std::string& pattern) override {
    // mkdtemp writes the name it chose over the six X characters, so it works on a copy that then
    // becomes the result.
    std::string path = pattern;
    if (::mkdtemp(path.data()) == nullptr) {
      return lastError();
    }
    return path;
  }

  Expected<FileStatus> status(const OpenFile& file) override {
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0) {
      return lastError();
    }
    return fileStatusOf(info);
  }

  MaybeError writeAll(const OpenFile& file, std::string_view data) override {
    return support::writeAll(file.handle(), data);
  }

  Expected<std::string> readStart(const OpenFile& file, std::size_t limit) override {
    // The whole limit is allocated before reading, and the string is cut to what arrived, so an
    // empty file gives an empty string.
    std::string text(limit, '\0');
    ssize_t got = 0;
    do {
      // Reads at offset 0 without moving the file's position, so other reads and writes through
      // this descriptor are not disturbed.
      got = ::pread(file.handle(), text.data(), text.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      return lastError();
    }
    text.resize(static_cast<std::size_t>(got));
    return text;
  }

  MaybeError lock(const OpenFile& file) override {
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) {
      return lastError();
    }
    return {};
  }

  MaybeError changeOwner(const OpenFile& file, uid_t owner, gid_t group) override {
    if (::fchown(file.handle(), owner, group) != 0) {
      return lastError();
    }
    return {};
  }

  MaybeError changeMode(const OpenFile& file, unsigned mode) override {
    if (::fchmod(file.handle(), static_cast<mode_t>(mode)) != 0) {
      return lastError();
    }
    return {};
  }

  using FileSystem::names;
  Expected<std::vector<std::string>> names(const OpenFile& folder, std::size_t limit) override {
    // fdopendir takes over the descriptor it is given and closedir closes it. Working on a
    // duplicate keeps the caller's folder open, and with it any flock taken through it.
    const int copy = ::fcntl(folder.handle(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      return lastError();
    }
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
      // Kept before close() runs, since that may set errno anew.
      const Error failed = lastError();
      ::close(copy);
      return failed;
    }
    // The copy shares its position with the folder's descriptor.
    ::rewinddir(dir);
    std::vector<std::string> found;
    while (found.size() < limit) {
      // readdir returns null both at the end and on failure, and leaves errno alone at the end.
      // Clearing it before each call is what tells the two apart.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) {
          const Error failed = lastError();
          ::closedir(dir);
          return failed;
        }
        break;
      }
      const std::string name = entry->d_name;
      // The two skipped names do not count towards the limit.
      if (name != "." && name != "..") {
        found.push_back(name);
      }
    }
    ::closedir(dir);
    return found;
  }

  Expected<FileStatus> entryStatusAt(const OpenFile& folder, const std::string& name) override {
    struct stat info {};
    if (::fstatat(folder.handle(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return lastError();
    }
    return fileStatusOf(info);
  }

  Expected<OpenFile> openFolderAt(const OpenFile& folder, const std::string& name) override {
    return opened(::openat(folder.handle(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }

  Expected<OpenFile> openAt(const OpenFile& folder, const std::string& name, bool write) override {
    // O_RDWR on a folder fails with EISDIR, while a read-only open of one succeeds.
    return opened(::openat(folder.handle(), name.c_str(),
                           (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  }

  Expected<OpenFile> createNewAt(const OpenFile& folder, const std::string& name, unsigned mode) override {
    return opened(::openat(folder.handle(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           static_cast<mode_t>(mode)));
  }

  MaybeError renameAt(const OpenFile& from, const std::string& fromName, const OpenFile& to,
                      const std::string& toName) override {
    // The replacement is a single step for other processes: they find the old file at toName or
    // the new one. Folders on different file systems fail with EXDEV, as nothing is copied.
    if (::renameat(from.handle(), fromName.c_str(), to.handle(), toName.c_str()) != 0) {
      return lastError();
    }
    return {};
  }

  MaybeError removeAt(const OpenFile& folder, const std::string& name, bool isFolder) override {
    // The caller has to know which kind it removes: with AT_REMOVEDIR a file fails, and without it
    // a folder does. A folder that still has entries is not removed.
    if (::unlinkat(folder.handle(), name.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0) {
      return lastError();
    }
    return {};
  }

  std::string hostName() override { return support::hostName(); }
  pid_t processId() override { return ::getpid(); }
  // The effective user, which is the one new files belong to.
  uid_t userId() override { return ::geteuid(); }
  bool processHasEnded(pid_t pid) override { return port::processHasEnded(pid); }

 protected:
  void close(int handle) override { ::close(handle); }

 private:
  // Takes the result of an open call directly, while errno still belongs to that call.
  Expected<OpenFile> opened(int fd) {
    if (fd < 0) {
      return lastError();
    }
    return OpenFile(*this, fd);
  }
};

}  // namespace

FileSystem& systemFileSystem() {
  // Built at the first call and shared from then on; it has no fields of its own, so callers share
  // no state through it.
  static SystemFileSystem fs;
  return fs;
}

}  // namespace virove::inline support
