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
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return Error{describeErrno(errno), ErrorKind::Io};
  }
  return fd;
}

Expected<UniqueFd> openFolder(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    return Error{describeErrno(errno), ErrorKind::Io};
  }
  return fd;
}

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int readAll(int fd, std::string& out, std::size_t limit) {
  std::array<char, 65536> chunk{};
  std::size_t appended = 0;
  while (true) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got == 0) {
      return 0;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (static_cast<std::size_t>(got) > limit - appended) {
      return EFBIG;
    }
    appended += static_cast<std::size_t>(got);
    out.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

namespace {

FileStatus statusOf(const struct stat& info) {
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

}  // namespace

Expected<FileStatus> fileStatus(const std::string& path) {
  FileStatus status;
  if (const int errnum = statusErrno(path, status); errnum != 0) {
    return Error{describeErrno(errnum), ErrorKind::Io};
  }
  return status;
}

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

int statusErrno(const std::string& path, FileStatus& status) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno;
  }
  status = statusOf(info);
  return 0;
}

int entryStatusErrno(const std::string& path, FileStatus& status) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return errno;
  }
  status = statusOf(info);
  return 0;
}

int writeOpenStatusErrno(const std::string& path, FileStatus& status) {
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
    return errno;
  }
  status = statusOf(info);
  return 0;
}

int createNewFileErrno(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return errno;
  }
  ::close(fd);
  return 0;
}

bool sameFile(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.number == b.number;
}

Expected<std::optional<std::string>> linkText(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    return std::optional<std::string>();
  }
  std::vector<char> text(PATH_MAX + 1);
  const ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
  if (got < 0) {
    return Error{describeErrno(errno), ErrorKind::Io};
  }
  if (static_cast<std::size_t>(got) >= text.size()) {
    return Error{describeErrno(ENAMETOOLONG), ErrorKind::Io};
  }
  return std::optional<std::string>(std::string(text.data(), static_cast<std::size_t>(got)));
}

std::optional<std::uintmax_t> regularFileSize(const std::string& path) {
  const Expected<FileStatus> status = fileStatus(path);
  if (!status || !status->regular) {
    return std::nullopt;
  }
  return status->size;
}

Expected<bool> pathExists(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    return true;
  }
  if (errno == ENOENT) {
    return false;
  }
  return Error{describeErrno(errno), ErrorKind::Io};
}

bool isFolder(const std::string& path) {
  const Expected<FileStatus> status = fileStatus(path);
  return status && status->folder;
}

bool isNonFolder(const std::string& path) {
  const Expected<FileStatus> status = fileStatus(path);
  return status && !status->folder;
}

bool isExecutableFile(const std::string& path) {
  const Expected<FileStatus> status = fileStatus(path);
  return status && !status->folder && status->anyExecuteBit;
}

bool mayExecute(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

int folderWriteErrno(const std::string& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string hostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) {
    host[0] = '\0';
  }
  return host;
}

}  // namespace virove::inline support
