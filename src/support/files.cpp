/*
 * Wraps the system's file calls so that a failure comes back as an error carrying errno instead of
 * a return code. The status functions all go through fileStatusOf, and the yes-or-no questions
 * build on fileStatus, which follows links, or ask the kernel directly. A path that cannot be
 * examined is mostly an error rather than a "no", so callers have to check the result before the
 * answer inside it. Answers about a path hold for the moment of the call only.
 */
#include "support/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <vector>

#include <sys/stat.h>

#include "support/system_error.h"

namespace virove::inline support {

Expected<UniqueFd> openForReading(const std::string& path) {
  // Links are followed and the open may wait, as on a named pipe until a writer comes.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return systemError(errno);
  }
  return fd;
}

Expected<UniqueFd> openFolder(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    return systemError(errno);
  }
  return fd;
}

// write may take only part of the data: if 4 of 10 bytes go out, the loop goes on with the other
// 6. After a failure, the bytes already written stay written.
MaybeError writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return systemError(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Appends to `out` until the end of the input; the limit counts what this call adds, not what
// `out` held before. On an error, what was read so far stays in `out`.
MaybeError readAll(int fd, std::string& out, std::size_t limit) {
  std::array<char, 65536> chunk{};
  std::size_t appended = 0;
  while (true) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got == 0) {
      return {};
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return systemError(errno);
    }
    // appended never exceeds limit, so the subtraction cannot wrap. With a limit of 10, a first
    // read of 8 bytes fits; a second of 3 is more than the 2 left and gives EFBIG, with none of
    // the 3 appended.
    if (static_cast<std::size_t>(got) > limit - appended) {
      return systemError(EFBIG);
    }
    appended += static_cast<std::size_t>(got);
    out.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

// The result points into the caller's text. "a/b.mkv" gives "b.mkv", and a path ending in a slash
// gives an empty name.
std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

FileStatus fileStatusOf(const struct stat& info) {
  // The values are matched to the fields by position, so their order has to follow FileStatus.
  // 0111 covers the execute bits of owner, group and others; 07777 keeps the permissions with the
  // set-ID and sticky bits but drops the file type.
  return FileStatus{S_ISREG(info.st_mode),
                    S_ISDIR(info.st_mode),
                    S_ISLNK(info.st_mode),
                    (info.st_mode & 0111) != 0,
                    static_cast<std::uintmax_t>(info.st_size),
                    static_cast<std::uintmax_t>(info.st_dev),
                    static_cast<std::uintmax_t>(info.st_ino),
                    static_cast<unsigned>(info.st_mode & 07777),
                    info.st_uid,
                    info.st_gid};
}

Expected<FileStatus> fileStatus(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return systemError(errno);
  }
  return fileStatusOf(info);
}

Expected<FileStatus> entryStatus(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return systemError(errno);
  }
  return fileStatusOf(info);
}

// Does not compare owners: the last answer relies on the caller having found that the entry is
// another user's. Links and folders are not regular files either, so they have to be named before
// that test.
std::string describeOthersEntry(const FileStatus& entry) {
  if (entry.link) {
    return "a symbolic link";
  }
  if (entry.folder) {
    return "a folder";
  }
  if (!entry.regular) {
    return "no regular file";
  }
  return "another user's file";
}

Expected<FileStatus> writeOpenStatus(const std::string& path) {
  // Creates the file when it is missing and leaves it there, but does not truncate an existing
  // one.
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
    return systemError(errno);
  }
  return fileStatusOf(info);
}

// Leaves an empty file behind and fails with EEXIST if the name is taken, even by a link that
// leads nowhere.
MaybeError createNewFile(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return systemError(errno);
  }
  ::close(fd);
  return {};
}

// An inode number is unique only within its device, so both have to match.
bool sameFile(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.number == b.number;
}

Expected<std::optional<std::string>> linkText(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    return std::optional<std::string>();
  }
  // One byte more than PATH_MAX, so that a text filling the buffer can be told from one that fits.
  std::vector<char> text(PATH_MAX + 1);
  const ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
  if (got < 0) {
    return systemError(errno);
  }
  if (static_cast<std::size_t>(got) >= text.size()) {
    return systemError(ENAMETOOLONG);
  }
  return std::optional<std::string>(std::string(text.data(), static_cast<std::size_t>(got)));
}

Expected<std::uintmax_t> regularFileSize(const std::string& path) {
  Expected<FileStatus> status = fileStatus(path);
  if (!status) {
    return std::move(status).error();
  }
  if (!status->regular) {
    // No system call failed here, so errnum stays 0, unlike in the other errors from this
    // function.
    return Error{"not a regular file", ErrorKind::Io};
  }
  return status->size;
}

// Looks at the name itself, so a link that leads nowhere exists. Only ENOENT means "no"; a folder
// on the way that may not be searched, for example, is an error.
Expected<bool> pathExists(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    return true;
  }
  if (errno == ENOENT) {
    return false;
  }
  return systemError(errno);
}

Expected<bool> isFolder(const std::string& path) {
  Expected<FileStatus> status = fileStatus(path);
  if (!status) {
    return std::move(status).error();
  }
  return status->folder;
}

// A missing path is an error here, not true, because the failure from isFolder is passed on before
// the answer is negated.
Expected<bool> isNonFolder(const std::string& path) {
  Expected<bool> folder = isFolder(path);
  if (!folder) {
    return folder;
  }
  return !*folder;
}

// Asks whether anyone at all may execute the file; whether this process may is for mayExecute to
// tell.
Expected<bool> isExecutableFile(const std::string& path) {
  Expected<FileStatus> status = fileStatus(path);
  if (!status) {
    return std::move(status).error();
  }
  return !status->folder && status->anyExecuteBit;
}

MaybeError mayExecute(const std::string& path) {
  if (::access(path.c_str(), X_OK) != 0) {
    return systemError(errno);
  }
  return {};
}

MaybeError folderWritable(const std::string& folder) {
  // Adding or removing names in a folder takes both write and search permission.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return systemError(errno);
  }
  return {};
}

MaybeError removeFile(const std::string& path) {
  // Removes a symbolic link itself, not what it leads to.
  if (::unlink(path.c_str()) != 0) {
    return systemError(errno);
  }
  return {};
}

std::string hostName() {
  char host[256] = {};
  // The last byte is kept out of the call and stays zero, so even a name that was cut off ends
  // properly. A failure gives an empty string.
  if (::gethostname(host, sizeof host - 1) != 0) {
    host[0] = '\0';
  }
  return host;
}

}  // namespace virove::inline support
