#include "encoder/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>

#include "support/system_error.h"

namespace virove {
namespace {

constexpr std::string_view kPrefix = ".virove-ffmpeg-";
constexpr const char* kLockName = "owner.lock";

// Removes every file in `path`, then the folder.
void removeFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    ::closedir(dir);
  }
  for (const std::string& name : names) {
    ::unlink((path + "/" + name).c_str());
  }
  ::rmdir(path.c_str());
}

std::string hostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) {
    host[0] = '\0';
  }
  return host;
}

// "<host> <pid>": who owns a scratch folder, written into its lock file.
std::string ownerText(pid_t pid) { return hostName() + " " + std::to_string(pid) + "\n"; }

// Whether the lock file's owner is a process of this host that has ended.
// Locks on a shared folder may be local to each host (NFS mounted without
// locking), so a folder of another host is never taken for abandoned.
bool ownerHasEnded(int lockFd) {
  char text[300] = {};
  const ssize_t got = ::pread(lockFd, text, sizeof text - 1, 0);
  if (got <= 0) {
    return false;
  }
  const std::string owner(text, static_cast<std::size_t>(got));
  const std::size_t space = owner.rfind(' ');
  if (space == std::string::npos || owner.substr(0, space) != hostName()) {
    return false;
  }
  char* end = nullptr;
  const long pid = std::strtol(owner.c_str() + space + 1, &end, 10);
  if (pid <= 0 || end == owner.c_str() + space + 1 || (*end != '\n' && *end != '\0')) {
    return false;
  }
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A name mkdtemp makes from the folder pattern.
bool isScratchName(const std::string& name) {
  return name.size() == kPrefix.size() + 6 && name.starts_with(kPrefix);
}

}  // namespace

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

std::string plainExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    return "";
  }
  const std::string extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > 10) {
    return "";
  }
  for (const char c : extension) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) {
      return "";
    }
  }
  return extension;
}

std::expected<ScratchDir, std::string> ScratchDir::besideTarget(const std::string& target) {
  const std::string folder = folderOf(target);
  std::string pattern = (folder == "/" ? "" : folder) + "/.virove-ffmpeg-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected("cannot make a temporary folder in " + folder + ": " + describeErrno(errno));
  }
  // The lock file gets its name only once it is locked, so that another
  // driver never finds it unlocked while this one lives.
  const std::string unnamed = pattern + "/owner.new";
  UniqueFd lock(::open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  const std::string owner = ownerText(::getpid());
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::write(lock.get(), owner.data(), owner.size()) != static_cast<ssize_t>(owner.size()) ||
      ::rename(unnamed.c_str(), (pattern + "/" + kLockName).c_str()) != 0) {
    const std::string reason = describeErrno(errno);
    removeFolder(pattern);
    return std::unexpected("cannot lock the temporary folder " + pattern + ": " + reason);
  }
  return ScratchDir(pattern, target, plainExtension(target), std::move(lock));
}

ScratchDir::ScratchDir(std::string path, std::string target, std::string extension, UniqueFd lock)
    : path_(std::move(path)),
      target_(std::move(target)),
      extension_(std::move(extension)),
      lock_(std::move(lock)) {}

ScratchDir::ScratchDir(ScratchDir&& other) noexcept
    : path_(std::exchange(other.path_, std::string())),
      target_(std::move(other.target_)),
      extension_(std::move(other.extension_)),
      lock_(std::move(other.lock_)) {}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) {
    removeFolder(path_);
  }
}

std::vector<std::string> removeAbandonedScratchDirs(const std::string& target) {
  const std::string folder = folderOf(target);
  std::vector<std::string> candidates;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (isScratchName(entry->d_name)) {
        candidates.push_back((folder == "/" ? "" : folder) + "/" + entry->d_name);
      }
    }
    ::closedir(dir);
  }
  std::vector<std::string> removed;
  for (const std::string& path : candidates) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      continue;
    }
    const UniqueFd lock(::open((path + "/" + kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    // Held: its driver is running. Missing: not a folder this driver made.
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 || !ownerHasEnded(lock.get())) {
      continue;
    }
    removeFolder(path);
    if (::lstat(path.c_str(), &info) != 0) {
      removed.push_back(path);
    }
  }
  return removed;
}

std::string ScratchDir::file(const std::string& stem) const {
  return path_ + "/" + stem + (extension_.empty() ? "" : "." + extension_);
}

std::expected<void, std::string> ScratchDir::commit(const std::string& file) const {
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    ::chmod(file.c_str(), existing.st_mode & 07777);
  }
  if (::rename(file.c_str(), target_.c_str()) != 0) {
    return std::unexpected("cannot move the clip onto " + target_ + ": " + describeErrno(errno));
  }
  return {};
}

void ScratchDir::discard(const std::string& file) { ::unlink(file.c_str()); }

}  // namespace virove
