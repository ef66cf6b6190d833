#include "encoder/target_file.h"

#include <cerrno>

#include "encoder/scratch_dir.h"
#include "support/ascii.h"
#include "support/files.h"
#include "support/system_error.h"

namespace virove {
namespace {

// The limit the kernel puts on links followed in one lookup.
constexpr int kMaxLinks = 40;

// The system's description with a capital, as ffmpeg prints it after a path
// ("clip.mp4: Permission denied").
std::string capitalised(std::string text) {
  if (!text.empty()) {
    text[0] = asciiUpper(text[0]);
  }
  return text;
}

Error refusal(const std::string& why) { return Error{"refusing to encode: " + why, ErrorKind::BadInput}; }

// The file an input argument names: "file:" is ffmpeg's protocol for plain
// files; any other protocol names no file here.
std::string inputFile(const std::string& input) {
  constexpr std::string_view kFileProtocol = "file:";
  return input.starts_with(kFileProtocol) ? input.substr(kFileProtocol.size()) : input;
}

}  // namespace

Expected<std::string> followLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    const Expected<std::optional<std::string>> text = linkText(current);
    if (!text) {
      return text.error();
    }
    if (!*text) {
      return current;
    }
    const std::string& link = **text;
    if (link.empty()) {
      return Error{describeErrno(ENOENT), ErrorKind::Io};
    }
    if (link[0] == '/') {
      current = link;
    } else {
      const std::string folder = folderOf(current);
      current = (folder == "/" ? "" : folder) + "/" + link;
    }
  }
  return Error{describeErrno(ELOOP), ErrorKind::Io};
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
  const Expected<FileStatus> existing = fileStatus(file.path);
  if (!existing) {
    return file;  // a new file
  }
  const Expected<FileStatus> source = fileStatus(inputFile(input));
  if (source && sameFile(*existing, *source)) {
    return refusal("the target " + target + " is the same file as the input " + input);
  }
  if (existing->folder) {
    return refusal("the target " + target + " is a folder, not a file");
  }
  if (!existing->regular) {
    file.writeInPlace = true;
    return file;
  }
  // Opened for writing without truncating: the same check ffmpeg's own open
  // makes (permission bits, ownership, a read-only file system), which leaves
  // the file as it is.
  if (const int errnum = writeOpenErrno(file.path); errnum != 0) {
    return refusal("cannot write the target " + target + ": " + capitalised(describeErrno(errnum)));
  }
  return file;
}

}  // namespace virove
