#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "support/expected.h"
#include "support/unique_fd.h"

namespace virove::inline support {

// The file-system calls the program makes, in one place: each retries after
// EINTR where that applies. Every one that can fail returns Expected or
// MaybeError; the error of a failed system call is its description, of kind
// Io, with its errno (Error::errnum) for callers that decide on it. A
// question a failed call leaves unanswered is an error too: the caller
// says what such an answer counts as.

// Opens the file for reading (close-on-exec); the error is the reason.
Expected<UniqueFd> openForReading(const std::string& path);

// Opens the folder (close-on-exec), for calls relative to it; the error is
// the reason.
Expected<UniqueFd> openFolder(const std::string& path);

// Writes all of `data` to `fd`.
MaybeError writeAll(int fd, std::string_view data);

// Reads `fd` to its end, appending to `out`; EFBIG when more than `limit`
// bytes would have been appended (what was read stays in `out`).
MaybeError readAll(int fd, std::string& out, std::size_t limit = std::numeric_limits<std::size_t>::max());

// What a path names, following symbolic links (or, from entryStatus, what
// the name itself is).
struct FileStatus {
  bool regular = false;
  bool folder = false;
  // The name itself is a symbolic link (entryStatus only).
  bool link = false;
  bool anyExecuteBit = false;
  std::uintmax_t size = 0;
  // Which file it is: two paths with the same device and number name one file.
  std::uintmax_t device = 0;
  std::uintmax_t number = 0;
  // The permission bits (with set-id and sticky), owner and group.
  unsigned permissions = 0;
  uid_t owner = 0;
  gid_t group = 0;
};
// The last part of a path: what follows its last "/", or all of it.
std::string_view baseName(std::string_view path);

// The status a stat(2) call filled in.
FileStatus fileStatusOf(const struct stat& info);
// The status of what `path` leads to, symbolic links followed by the system
// under its own rules (a link in a sticky world-writable folder that it does
// not let this process follow gives EACCES, a link to nothing ENOENT).
Expected<FileStatus> fileStatus(const std::string& path);

// The status of the name itself: a symbolic link is not followed, `link` says
// it is one.
Expected<FileStatus> entryStatus(const std::string& path);

// Whether two statuses are of one file.
bool sameFile(const FileStatus& a, const FileStatus& b);

// What a name holds that this process did not make, in words for a message:
// "a symbolic link", "a folder", "no regular file" or "another user's file"
// (a status from entryStatus).
std::string describeOthersEntry(const FileStatus& entry);

// Opens the existing file `path` for writing as a program that writes over it
// does (O_WRONLY|O_CREAT, through the name, without truncating and without
// waiting), so that the system applies every rule it has for that name:
// permissions, a read-only file system, a symbolic link it does not let this
// process follow, another user's file in a sticky folder (fs.protected_regular).
// The status of the file opened, or why not. (Only a file removed since the
// caller saw it is made anew.)
Expected<FileStatus> writeOpenStatus(const std::string& path);

// Makes `path` as a new, empty file of this process (never through a symbolic
// link, never over anything already there), with the mode a program's new
// output file gets (0666 less the umask); EEXIST for a name that is taken.
MaybeError createNewFile(const std::string& path);

// The text of the symbolic link at `path` (not followed); nothing when `path`
// is no link or cannot be looked at. The error is the reason the link could
// not be read.
Expected<std::optional<std::string>> linkText(const std::string& path);

// The size of a regular file; an error for anything else.
Expected<std::uintmax_t> regularFileSize(const std::string& path);

// Whether anything is at `path`, a dangling symbolic link included; the error
// is the reason the answer is unknown.
Expected<bool> pathExists(const std::string& path);

// Whether `path` names a folder (following symbolic links); the error is why
// nothing could be looked at there (ENOENT when nothing is there).
Expected<bool> isFolder(const std::string& path);

// Whether `path` names something that is not a folder; errors as isFolder.
Expected<bool> isNonFolder(const std::string& path);

// Whether `path` names a non-folder with any execute bit; errors as isFolder.
Expected<bool> isExecutableFile(const std::string& path);

// Whether this process may execute `path` by its permissions (a folder it
// may search passes too): nothing when it may, or why not (EACCES, ENOENT).
MaybeError mayExecute(const std::string& path);

// Whether files can be made in `folder`: nothing when they can, or why not.
MaybeError folderWritable(const std::string& folder);

// Removes the file; ENOENT when it was not there to remove.
MaybeError removeFile(const std::string& path);

// This host's name, empty when the system does not say.
std::string hostName();

}  // namespace virove::inline support
