// Loaded with LD_PRELOAD into a program under test, it holds the program at
// one exact point of its run, so that a test can act there without timing:
//
// VIROVE_SHIM_RENAME_ONTO=<path>: a rename onto <path> first creates the file
//   $VIROVE_SHIM_RENAME_STARTED, then waits until the file $VIROVE_SHIM_RENAME_GO
//   exists (for at most a minute), then renames.
// VIROVE_SHIM_SWAP_AT_LOCK=<folder>: the first flock() of <folder>/owner.lock
//   first renames <folder> to <folder>.moved and puts a symbolic link to
//   $VIROVE_SHIM_SWAP_TO in its place, as another user might at that moment.
// VIROVE_SHIM_SWAP_MADE=<path>: once an exclusive create of <path> (open
//   with O_CREAT|O_EXCL) has made it, the name is replaced by a symbolic link
//   to $VIROVE_SHIM_SWAP_TO owned by $VIROVE_SHIM_SWAP_UID, as another user
//   who may write in the folder might do right then.
// VIROVE_SHIM_SWAP_RENAMED=<path>: a rename() of <path> to another name first
//   replaces <path> the same way, after the program's last look at it.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/stat.h>

namespace {

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool exists(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0;
}

// Whether `path` names the same file as the variable `variable` (both exist).
bool isVariablePath(const char* variable, const char* path) {
  const char* wanted = ::getenv(variable);
  struct stat a {};
  struct stat b {};
  return wanted != nullptr && path != nullptr && ::stat(wanted, &a) == 0 && ::stat(path, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path a name relative to the folder open at `folder` stands for.
void pathAt(int folder, const char* name, char* path, size_t size) {
  if (folder == AT_FDCWD || name == nullptr || name[0] == '/') {
    ::snprintf(path, size, "%s", name == nullptr ? "" : name);
    return;
  }
  char link[64];
  ::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  char opened[PATH_MAX + 1] = {};
  if (::readlink(link, opened, PATH_MAX) <= 0) {
    ::snprintf(path, size, "%s", name);
    return;
  }
  ::snprintf(path, size, "%s/%s", opened, name);
}

void holdBeforeRename(int folder, const char* name) {
  char full[2 * PATH_MAX + 2] = {};
  pathAt(folder, name, full, sizeof full);
  const char* newPath = name == nullptr ? nullptr : full;
  // The target may not exist yet: compare names as well as files.
  const char* onto = ::getenv("VIROVE_SHIM_RENAME_ONTO");
  if (onto == nullptr || newPath == nullptr ||
      (::strcmp(onto, newPath) != 0 && !isVariablePath("VIROVE_SHIM_RENAME_ONTO", newPath))) {
    return;
  }
  const char* started = ::getenv("VIROVE_SHIM_RENAME_STARTED");
  const char* go = ::getenv("VIROVE_SHIM_RENAME_GO");
  if (started == nullptr || go == nullptr) {
    return;
  }
  const int fd = ::open(started, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
  }
  for (int i = 0; i < 60 * 100 && !exists(go); ++i) {
    const timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

bool gSwapped = false;

void swapBeforeLock(int fd) {
  const char* folder = ::getenv("VIROVE_SHIM_SWAP_AT_LOCK");
  const char* victim = ::getenv("VIROVE_SHIM_SWAP_TO");
  if (gSwapped || folder == nullptr || victim == nullptr) {
    return;
  }
  char link[64];
  ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char opened[PATH_MAX + 1] = {};
  const ssize_t got = ::readlink(link, opened, PATH_MAX);
  char lockPath[PATH_MAX + 16];
  ::snprintf(lockPath, sizeof lockPath, "%s/owner.lock", folder);
  char wanted[PATH_MAX + 1] = {};
  if (got <= 0 || ::realpath(lockPath, wanted) == nullptr || ::strcmp(opened, wanted) != 0) {
    return;
  }
  gSwapped = true;
  char moved[PATH_MAX + 16];
  ::snprintf(moved, sizeof moved, "%s.moved", folder);
  if (::rename(folder, moved) == 0) {
    ::symlink(victim, folder);
  }
}

// Replaces `path` in one step by a symbolic link to $VIROVE_SHIM_SWAP_TO,
// owned by $VIROVE_SHIM_SWAP_UID when set: once per process.
bool gReplaced = false;

void replaceByLink(const char* variable, const char* path) {
  const char* wanted = ::getenv(variable);
  const char* victim = ::getenv("VIROVE_SHIM_SWAP_TO");
  if (gReplaced || wanted == nullptr || victim == nullptr || path == nullptr || ::strcmp(wanted, path) != 0) {
    return;
  }
  gReplaced = true;
  char temporary[PATH_MAX + 16];
  ::snprintf(temporary, sizeof temporary, "%s.swap", path);
  if (::symlink(victim, temporary) != 0) {
    return;
  }
  if (const char* uid = ::getenv("VIROVE_SHIM_SWAP_UID")) {
    const auto owner = static_cast<uid_t>(::strtoul(uid, nullptr, 10));
    ::lchown(temporary, owner, static_cast<gid_t>(-1));
  }
  next<int (*)(const char*, const char*)>("rename")(temporary, path);
}

int openAndSwap(const char* name, const char* path, int flags, mode_t mode) {
  const int fd = next<int (*)(const char*, int, ...)>(name)(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    replaceByLink("VIROVE_SHIM_SWAP_MADE", path);
  }
  return fd;
}

mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openAndSwap("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openAndSwap("open64", path, flags, mode);
}

int rename(const char* oldPath, const char* newPath) {
  replaceByLink("VIROVE_SHIM_SWAP_RENAMED", oldPath);
  holdBeforeRename(AT_FDCWD, newPath);
  return next<int (*)(const char*, const char*)>("rename")(oldPath, newPath);
}

int renameat(int oldFolder, const char* oldPath, int newFolder, const char* newPath) {
  holdBeforeRename(newFolder, newPath);
  return next<int (*)(int, const char*, int, const char*)>("renameat")(oldFolder, oldPath, newFolder,
                                                                       newPath);
}

int flock(int fd, int operation) {
  swapBeforeLock(fd);
  return next<int (*)(int, int)>("flock")(fd, operation);
}

}  // extern "C"
