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
std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  }
  return text;
}

Error linkError(int errnum) { return Error{describeErrno(errnum), ErrorKind::Io}; }

Error refusal(const std::string& why) { return Error{"refusing to encode: " + why, ErrorKind::BadInput}; }

// The file an input argument names: "file:" is ffmpeg's protocol for plain
// files; any other protocol names no file here.
std::string inputFile(const std::string& input) {
  constexpr std::string_view kFileProtocol = "file:";
  return input.starts_with(kFileProtocol) ? input.substr(kFileProtocol.size()) : input;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Expected<std::string> followLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return current;
    }
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t got = ::readlink(current.c_str(), text.data(), text.size());
    if (got < 0) {
      return linkError(errno);
    }
    if (static_cast<std::size_t>(got) >= text.size()) {
      return linkError(ENAMETOOLONG);
    }
    const std::string link(text.data(), static_cast<std::size_t>(got));
    if (link.empty()) {
      return linkError(ENOENT);
    }
    if (link[0] == '/') {
      current = link;
    } else {
      const std::string folder = folderOf(current);
      current = (folder == "/" ? "" : folder) + "/" + link;
    }
  }
  return linkError(ELOOP);
}

Expected<TargetFile> checkTarget(const std::string& target, const std::string& input) {
  if (target.empty()) {
    return refusal("no target file given");
  }
  if (target.back() == '/') {
    return refusal("the target " + target + " names a folder, not a file");
  }
  const auto followed = followLinks(target);
  if (!followed) {
    return refusal("cannot follow the target " + target + ": " + capitalised(followed.error().message));
  }
  TargetFile file{target, *followed, false};
  struct stat existing {};
  if (::stat(file.path.c_str(), &existing) != 0) {
    return file;  // a new file
  }
  struct stat source {};
  if (::stat(inputFile(input).c_str(), &source) == 0 && sameFile(existing, source)) {
    return refusal("the target " + target + " is the same file as the input " + input);
  }
  if (S_ISDIR(existing.st_mode)) {
    return refusal("the target " + target + " is a folder, not a file");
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
    return refusal("cannot write the target " + target + ": " + capitalised(describeErrno(errno)));
  }
  return file;
}

}  // namespace virove
