#include "encoder/scratch_dir.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "support/system_error.h"

namespace virove {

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
  return ScratchDir(pattern, target, plainExtension(target));
}

ScratchDir::ScratchDir(std::string path, std::string target, std::string extension)
    : path_(std::move(path)), target_(std::move(target)), extension_(std::move(extension)) {}

ScratchDir::ScratchDir(ScratchDir&& other) noexcept
    : path_(std::exchange(other.path_, std::string())),
      target_(std::move(other.target_)),
      extension_(std::move(other.extension_)) {}

ScratchDir::~ScratchDir() {
  if (path_.empty()) {
    return;
  }
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path_.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    ::closedir(dir);
  }
  for (const std::string& name : names) {
    ::unlink((path_ + "/" + name).c_str());
  }
  ::rmdir(path_.c_str());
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
