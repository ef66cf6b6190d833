#include "encoder/target_file.h"

#include <cerrno>

#include "encoder/scratch_dir.h"
#include "support/ascii.h"
#include "support/file_system.h"
#include "support/system_error.h"

namespace virove::inline encoder {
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

Error refusingToEncode(const std::string& why) { return Error{"refusing to encode: " + why, ErrorKind::BadInput}; }

// The file an input argument names: "file:" is ffmpeg's protocol for plain
// files; any other protocol names no file here.
std::string inputFile(const std::string& input) {
  constexpr std::string_view kFileProtocol = "file:";
  return input.starts_with(kFileProtocol) ? input.substr(kFileProtocol.size()) : input;
}

std::string cause(int errnum) { return capitalised(describeErrno(errnum)); }

Error cannotWrite(const std::string& target, int errnum) {
  return refusingToEncode("cannot write the target " + target + ": " + cause(errnum));
}

Error sameAsInput(const std::string& target, const std::string& input) {
  return refusingToEncode("the target " + target + " is the same file as the input " + input);
}

Error changedMeanwhile(const std::string& target) {
  return refusingToEncode("the target " + target + " changed while it was checked");
}

// The input that is the file `target`, if one is.
const std::string* inputAt(FileSystem& fs, const FileStatus& target, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    const Expected<FileStatus> source = fs.status(inputFile(input));
    if (source && sameFile(target, *source)) {
      return &input;
    }
  }
  return nullptr;
}

// The caller made the name as a new, empty, plain file of this user for the
// clip: it is replaced by the clip at that very name, whatever it leads to.
// Anything else there now was put there by someone else, and nothing is
// written through it.
Expected<TargetFile> callersFile(FileSystem& fs, const std::string& target,
                                 const std::vector<std::string>& inputs,
                                 const std::optional<FileStatus>& entry) {
  if (!entry || entry->link || !entry->regular || entry->owner != fs.userId()) {
    return refusingToEncode("the target " + target + " is no longer the plain file made for this clip (it is " +
                   (entry ? describeOthersEntry(*entry) : std::string("gone")) + "): nothing is written through it");
  }
  if (const std::string* input = inputAt(fs, *entry, inputs)) {
    return sameAsInput(target, *input);
  }
  return TargetFile{target, target, false, *entry};
}

}  // namespace

Expected<std::string> followLinks(const std::string& path, FileSystem& fs) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    const Expected<std::optional<std::string>> text = fs.linkText(current);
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

Expected<TargetFile> checkTarget(const std::string& target, const std::string& input, TargetOwner owner,
                                 FileSystem& fs) {
  return checkTarget(target, std::vector<std::string>{input}, owner, fs);
}

Expected<TargetFile> checkTarget(const std::string& target, const std::vector<std::string>& inputs,
                                 TargetOwner owner, FileSystem& fs) {
  if (target.empty()) {
    return refusingToEncode("no target file given");
  }
  if (target.back() == '/') {
    return refusingToEncode("the target " + target + " names a folder, not a file");
  }
  const Expected<FileStatus> named = fs.entryStatus(target);
  if (owner == TargetOwner::Caller) {
    return callersFile(fs, target, inputs, named ? std::optional<FileStatus>(*named) : std::nullopt);
  }
  if (!named) {
    return TargetFile{target, target, false, std::nullopt};  // a new file
  }
  const FileStatus& entry = *named;
  // The system follows the links, under its own rules for them: what it does
  // not let this process reach through the name is not written.
  const Expected<FileStatus> followed = fs.status(target);
  if (!followed) {
    const int errnum = followed.error().errnum;
    if (entry.link && errnum == ENOENT) {
      return refusingToEncode("the target " + target + " is a symbolic link to no file: no new file is made through a link");
    }
    if (entry.link && errnum != EACCES) {
      return refusingToEncode("cannot follow the target " + target + ": " + cause(errnum));
    }
    return cannotWrite(target, errnum);
  }
  const FileStatus& existing = *followed;
  if (const std::string* input = inputAt(fs, existing, inputs)) {
    return sameAsInput(target, *input);
  }
  if (existing.folder) {
    return refusingToEncode("the target " + target + " is a folder, not a file");
  }
  if (!existing.regular) {
    return TargetFile{target, target, true, std::nullopt};
  }
  // Opened for writing without truncating, through the name, as ffmpeg's own
  // open would: the system's answer covers the permission bits, a read-only
  // file system and its rules for links and sticky folders, and leaves the
  // file as it is.
  const Expected<FileStatus> writable = fs.openForWritingStatus(target);
  if (!writable) {
    return cannotWrite(target, writable.error().errnum);
  }
  const FileStatus& opened = *writable;
  if (!opened.regular || !sameFile(opened, existing)) {
    return changedMeanwhile(target);
  }
  TargetFile file{target, target, false, opened};
  if (entry.link) {
    // The finished file is renamed onto the name the links end at, which
    // must lead to the very file the system opened.
    const Expected<std::string> end = followLinks(target, fs);
    const Expected<FileStatus> atEnd = end ? fs.entryStatus(*end) : Expected<FileStatus>(end.error());
    if (!atEnd || atEnd->link || !sameFile(*atEnd, opened)) {
      return changedMeanwhile(target);
    }
    file.path = *end;
  }
  return file;
}

}  // namespace virove::inline encoder
