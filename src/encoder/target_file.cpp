#include "encoder/target_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include <sys/stat.h>

#include "encoder/scratch_dir.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

namespace virove {
namespace {

// The limit the kernel puts on links followed in one lookup.
constexpr int kMaxLinks = 40;

// The system's description with a capital, as ffmpeg prints it after a path
// ("clip.mp4: Permission denied").
std::string cause(int errnum) {
  std::string text = describeErrno(errnum);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  }
  return text;
}

// The file an input argument names: "file:" is ffmpeg's protocol for plain
// files; any other protocol names no file here.
std::string inputFile(const std::string& input) {
  constexpr std::string_view kFileProtocol = "file:";
  return input.starts_with(kFileProtocol) ? input.substr(kFileProtocol.size()) : input;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::expected<std::string, int> followLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return current;
    }
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t got = ::readlink(current.c_str(), text.data(), text.size());
    if (got < 0) {
      return std::unexpected(errno);
    }
    if (static_cast<std::size_t>(got) >= text.size()) {
      return std::unexpected(ENAMETOOLONG);
    }
    const std::string link(text.data(), static_cast<std::size_t>(got));
    if (link.empty()) {
      return std::unexpected(ENOENT);
    }
    if (link[0] == '/') {
      current = link;
    } else {
      const std::string folder = folderOf(current);
      current = (folder == "/" ? "" : folder) + "/" + link;
    }
  }
  return std::unexpected(ELOOP);
}

std::expected<TargetFile, std::string> checkTarget(const std::string& target, const std::string& input) {
  if (target.empty()) {
    return std::unexpected("refusing to encode: no target file given");
  }
  if (target.back() == '/') {
    return std::unexpected("refusing to encode: the target " + target + " names a folder, not a file");
  }
  const auto followed = followLinks(target);
  if (!followed) {
    return std::unexpected("refusing to encode: cannot follow the target " + target + ": " + cause(followed.error()));
  }
  TargetFile file{target, *followed, false};
  struct stat existing {};
  if (::stat(file.path.c_str(), &existing) != 0) {
    return file;  // a new file
  }
  struct stat source {};
  if (::stat(inputFile(input).c_str(), &source) == 0 && sameFile(existing, source)) {
    return std::unexpected("refusing to encode: the target " + target + " is the same file as the input " + input);
  }
  if (S_ISDIR(existing.st_mode)) {
    return std::unexpected("refusing to encode: the target " + target + " is a folder, not a file");
  }
  if (!S_ISREG(existing.st_mode)) {
    file.writeInPlace = true;
    return file;
  }
  // Opened for writing without truncating: the same check ffmpeg's own open
  // makes (permission bits, ownership, a read-only file system), which leaves
  // the file as it is.
  const UniqueFd probe(::open(file.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (probe.get() < 0) {
    return std::unexpected("refusing to encode: cannot write the target " + target + ": " + cause(errno));
  }
  return file;
}

}  // namespace virove
