#include "encoder/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>

#include "contract/owner_record.h"
#include "port/port.h"
#include "support/files.h"
#include "support/system_error.h"

namespace virove::inline encoder {
namespace {

constexpr std::string_view kPrefix = ".virove-ffmpeg-";
constexpr const char* kLockName = "owner.lock";

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names in the folder open at `folder`, "." and ".." left out.
std::vector<std::string> entryNames(int folder) {
  std::vector<std::string> names;
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return names;
  }
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  return names;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the files of the folder open at `folder`, then the folder, which
// is `name` in the folder open at `parent` unless that name has been given
// to something else meanwhile. Only names relative to the two descriptors
// are used, so nothing outside the folder is touched, whatever the names
// lead to by now.
bool removeFolderAt(int parent, const std::string& name, int folder) {
  for (const std::string& entry : entryNames(folder)) {
    ::unlinkat(folder, entry.c_str(), 0);
  }
  struct stat opened {};
  struct stat named {};
  if (::fstat(folder, &opened) != 0 || ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !sameFile(opened, named)) {
    return false;
  }
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// Opens `name` in the folder open at `parent` when it is a folder of this
// process's user (not a link to one).
UniqueFd openOwnFolder(int parent, const std::string& name) {
  UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid()) {
    return UniqueFd();
  }
  return folder;
}

// Whether the lock file's owner record names a process of this host that
// has ended (a killed driver left unreaped counts).
// Locks on a shared folder may be local to each host (NFS mounted without
// locking), so a folder of another host is never taken for abandoned.
bool ownerHasEnded(int lockFd) {
  char text[512] = {};
  const ssize_t got = ::pread(lockFd, text, sizeof text, 0);
  if (got <= 0) {
    return false;
  }
  const std::optional<OwnerRecord> owner = parseOwnerRecord(std::string_view(text, static_cast<std::size_t>(got)));
  return owner && ownerProcessHasEnded(*owner);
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

Expected<ScratchDir> ScratchDir::besideTarget(const std::string& target, const std::string& formatName) {
  const std::string folder = folderOf(target);
  Expected<UniqueFd> opened = openFolder(folder);
  if (!opened) {
    return Error{"cannot open the folder " + folder + ": " + opened.error().message, ErrorKind::Io};
  }
  UniqueFd parent = std::move(*opened);
  std::string pattern = (folder == "/" ? "" : folder) + "/" + std::string(kPrefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Error{"cannot make a temporary folder in " + folder + ": " + describeErrno(errno), ErrorKind::Io};
  }
  const std::string name = baseName(pattern);
  UniqueFd own = openOwnFolder(parent.get(), name);
  if (own.get() < 0) {
    return Error{"cannot open the temporary folder " + pattern + ": it was replaced", ErrorKind::Io};
  }
  // The lock file gets its name only once it is locked, so that another
  // driver never finds it unlocked while this one lives.
  UniqueFd lock(::openat(own.get(), "owner.new", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const std::string owner = formatOwnerRecord(thisProcessOwner());
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::write(lock.get(), owner.data(), owner.size()) != static_cast<ssize_t>(owner.size()) ||
      ::renameat(own.get(), "owner.new", own.get(), kLockName) != 0) {
    const std::string reason = describeErrno(errno);
    removeFolderAt(parent.get(), name, own.get());
    return Error{"cannot lock the temporary folder " + pattern + ": " + reason, ErrorKind::Io};
  }
  return ScratchDir(pattern, name, target, plainExtension(formatName), std::move(parent), std::move(own),
                    std::move(lock));
}

ScratchDir::ScratchDir(std::string path, std::string name, std::string target, std::string extension,
                       UniqueFd parent, UniqueFd folder, UniqueFd lock)
    : path_(std::move(path)),
      name_(std::move(name)),
      target_(std::move(target)),
      targetName_(baseName(target_)),
      extension_(std::move(extension)),
      parent_(std::move(parent)),
      folder_(std::move(folder)),
      lock_(std::move(lock)) {}

ScratchDir::~ScratchDir() {
  if (folder_.get() >= 0) {
    removeFolderAt(parent_.get(), name_, folder_.get());
  }
}

std::vector<std::string> removeAbandonedScratchDirs(const std::string& target) {
  const std::string folder = folderOf(target);
  const Expected<UniqueFd> parent = openFolder(folder);
  if (!parent) {
    return {};
  }
  std::vector<std::string> removed;
  for (const std::string& name : entryNames(parent->get())) {
    if (!isScratchName(name)) {
      continue;
    }
    const UniqueFd candidate = openOwnFolder(parent->get(), name);
    if (candidate.get() < 0) {
      continue;
    }
    const UniqueFd lock(::openat(candidate.get(), kLockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    // Held: its driver is running. Missing: not a folder this driver made.
    if (lock.get() < 0 || ::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 || !ownerHasEnded(lock.get())) {
      continue;
    }
    if (removeFolderAt(parent->get(), name, candidate.get())) {
      removed.push_back((folder == "/" ? "" : folder) + "/" + name);
    }
  }
  return removed;
}

std::string ScratchDir::file(const std::string& stem) const {
  return path_ + "/" + stem + (extension_.empty() ? "" : "." + extension_);
}

MaybeError ScratchDir::commit(const std::string& file, const std::optional<FileStatus>& replaced) const {
  const std::string name = baseName(file);
  struct stat existing {};
  if (replaced && ::fstatat(parent_.get(), targetName_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(existing.st_mode) && existing.st_dev == static_cast<dev_t>(replaced->device) &&
      existing.st_ino == static_cast<ino_t>(replaced->number)) {
    const UniqueFd made(::openat(folder_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (made.get() >= 0 && ::fstat(made.get(), &info) == 0 && S_ISREG(info.st_mode)) {
      // Owner and group first: a change of owner clears the set-id bits.
      if (::fchown(made.get(), existing.st_uid, existing.st_gid) != 0 && existing.st_gid != info.st_gid) {
        [[maybe_unused]] const int groupOnly = ::fchown(made.get(), static_cast<uid_t>(-1), existing.st_gid);
      }
      ::fchmod(made.get(), existing.st_mode & 07777);
    }
  }
  if (::renameat(folder_.get(), name.c_str(), parent_.get(), targetName_.c_str()) != 0) {
    return Error{"cannot move the clip onto " + target_ + ": " + describeErrno(errno), ErrorKind::Io};
  }
  return std::nullopt;
}

void ScratchDir::discard(const std::string& file) const { ::unlinkat(folder_.get(), baseName(file).c_str(), 0); }

}  // namespace virove::inline encoder
