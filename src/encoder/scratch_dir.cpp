#include "encoder/scratch_dir.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "contract/owner_record.h"
#include "support/files.h"

namespace virove::inline encoder {
namespace {

constexpr std::string_view kPrefix = ".virove-ffmpeg-";
constexpr const char* kLockName = "owner.lock";

// The names in the open folder, "." and ".." left out.
std::vector<std::string> entryNames(FileSystem& fs, const OpenFile& folder) {
  Expected<std::vector<std::string>> names = fs.names(folder);
  return names ? std::move(*names) : std::vector<std::string>();
}

// Removes the files of the open `folder`, then the folder, which is `name`
// in the open `parent` unless that name has been given to something else
// meanwhile. Only names relative to the two open folders are used, so
// nothing outside the folder is touched, whatever the names lead to by now.
bool removeFolderAt(FileSystem& fs, const OpenFile& parent, const std::string& name, const OpenFile& folder) {
  for (const std::string& entry : entryNames(fs, folder)) {
    [[maybe_unused]] const MaybeError kept = fs.removeAt(folder, entry, false);
  }
  const Expected<FileStatus> opened = fs.status(folder);
  const Expected<FileStatus> named = fs.entryStatusAt(parent, name);
  if (!opened || !named || !sameFile(*opened, *named)) {
    return false;
  }
  return !fs.removeAt(parent, name, true);
}

// Opens `name` in the open `parent` when it is a folder of this process's
// user (not a link to one).
OpenFile openOwnFolder(FileSystem& fs, const OpenFile& parent, const std::string& name) {
  Expected<OpenFile> folder = fs.openFolderAt(parent, name);
  if (!folder) {
    return OpenFile();
  }
  const Expected<FileStatus> info = fs.status(*folder);
  if (!info || !info->folder || info->owner != fs.userId()) {
    return OpenFile();
  }
  return std::move(*folder);
}

// "<host> <pid>": who owns a scratch folder, written into its lock file.
std::string ownerText(FileSystem& fs) { return formatOwnerRecord(OwnerRecord{fs.hostName(), fs.processId()}); }

// Whether the lock file's owner is a process of this host that has ended (a
// killed driver left unreaped counts).
// Locks on a shared folder may be local to each host (NFS mounted without
// locking), so a folder of another host is never taken for abandoned.
bool ownerHasEnded(FileSystem& fs, const OpenFile& lock) {
  const Expected<std::string> read = fs.readStart(lock, 299);
  if (!read) {
    return false;
  }
  const std::optional<OwnerRecord> owner = parseOwnerRecord(*read);
  return owner && owner->host == fs.hostName() && fs.processHasEnded(owner->pid);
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

Expected<ScratchDir> ScratchDir::besideTarget(const std::string& target, const std::string& formatName,
                                              FileSystem& fs) {
  const std::string folder = folderOf(target);
  Expected<OpenFile> opened = fs.openFolder(folder);
  if (!opened) {
    return Error{"cannot open the folder " + folder + ": " + opened.error().message, ErrorKind::Io};
  }
  OpenFile parent = std::move(*opened);
  const Expected<std::string> made =
      fs.makeUniqueFolder((folder == "/" ? "" : folder) + "/" + std::string(kPrefix) + "XXXXXX");
  if (!made) {
    return Error{"cannot make a temporary folder in " + folder + ": " + made.error().message, ErrorKind::Io};
  }
  const std::string& pattern = *made;
  const std::string name(baseName(pattern));
  OpenFile own = openOwnFolder(fs, parent, name);
  if (!own.isOpen()) {
    return Error{"cannot open the temporary folder " + pattern + ": it was replaced", ErrorKind::Io};
  }
  // The lock file gets its name only once it is locked, so that another
  // driver never finds it unlocked while this one lives.
  Expected<OpenFile> lock = fs.createNewAt(own, "owner.new", 0600);
  MaybeError failed = lock ? fs.lock(*lock) : MaybeError(lock.error());
  if (!failed) {
    failed = fs.writeAll(*lock, ownerText(fs));
  }
  if (!failed) {
    failed = fs.renameAt(own, "owner.new", own, kLockName);
  }
  if (failed) {
    removeFolderAt(fs, parent, name, own);
    return Error{"cannot lock the temporary folder " + pattern + ": " + failed->message, ErrorKind::Io};
  }
  return ScratchDir(fs, pattern, name, target, plainExtension(formatName), std::move(parent), std::move(own),
                    std::move(*lock));
}

ScratchDir::ScratchDir(FileSystem& fs, std::string path, std::string name, std::string target,
                       std::string extension, OpenFile parent, OpenFile folder, OpenFile lock)
    : fs_(&fs),
      path_(std::move(path)),
      name_(std::move(name)),
      target_(std::move(target)),
      targetName_(baseName(target_)),
      extension_(std::move(extension)),
      parent_(std::move(parent)),
      folder_(std::move(folder)),
      lock_(std::move(lock)) {}

ScratchDir::~ScratchDir() {
  if (folder_.isOpen()) {
    removeFolderAt(*fs_, parent_, name_, folder_);
  }
}

std::vector<std::string> removeAbandonedScratchDirs(const std::string& target, FileSystem& fs) {
  const std::string folder = folderOf(target);
  const Expected<OpenFile> parent = fs.openFolder(folder);
  if (!parent) {
    return {};
  }
  std::vector<std::string> removed;
  for (const std::string& name : entryNames(fs, *parent)) {
    if (!isScratchName(name)) {
      continue;
    }
    const OpenFile candidate = openOwnFolder(fs, *parent, name);
    if (!candidate.isOpen()) {
      continue;
    }
    const Expected<OpenFile> lock = fs.openAt(candidate, kLockName, true);
    const Expected<FileStatus> info = lock ? fs.status(*lock) : Expected<FileStatus>(lock.error());
    // Held: its driver is running. Missing: not a folder this driver made.
    if (!info || !info->regular || info->owner != fs.userId() || fs.lock(*lock) ||
        !ownerHasEnded(fs, *lock)) {
      continue;
    }
    if (removeFolderAt(fs, *parent, name, candidate)) {
      removed.push_back((folder == "/" ? "" : folder) + "/" + name);
    }
  }
  return removed;
}

std::string ScratchDir::file(const std::string& stem) const {
  return path_ + "/" + stem + (extension_.empty() ? "" : "." + extension_);
}

MaybeError ScratchDir::commit(const std::string& file, const std::optional<FileStatus>& replaced) const {
  const std::string name(baseName(file));
  const Expected<FileStatus> existing =
      replaced ? fs_->entryStatusAt(parent_, targetName_) : Expected<FileStatus>(Error{""});
  if (existing && existing->regular && sameFile(*existing, *replaced)) {
    const Expected<OpenFile> made = fs_->openAt(folder_, name, false);
    const Expected<FileStatus> info = made ? fs_->status(*made) : Expected<FileStatus>(made.error());
    if (info && info->regular) {
      // Owner and group first: a change of owner clears the set-id bits.
      if (fs_->changeOwner(*made, existing->owner, existing->group) && existing->group != info->group) {
        [[maybe_unused]] const MaybeError groupOnly =
            fs_->changeOwner(*made, static_cast<uid_t>(-1), existing->group);
      }
      [[maybe_unused]] const MaybeError mode = fs_->changeMode(*made, existing->permissions);
    }
  }
  if (const MaybeError failed = fs_->renameAt(folder_, name, parent_, targetName_)) {
    return Error{"cannot move the clip onto " + target_ + ": " + failed->message, ErrorKind::Io};
  }
  return std::nullopt;
}

void ScratchDir::discard(const std::string& file) const {
  [[maybe_unused]] const MaybeError kept = fs_->removeAt(folder_, std::string(baseName(file)), false);
}

}  // namespace virove::inline encoder
