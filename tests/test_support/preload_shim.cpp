// Loaded with LD_PRELOAD into a program under test, it holds the program at
// one exact point of its run, so that a test can act there without timing:
//
// VIROVE_SHIM_RENAME_ONTO=<path>: a rename onto <path> first creates the file
//   $VIROVE_SHIM_RENAME_STARTED, then waits until the file $VIROVE_SHIM_RENAME_GO
//   exists (for at most a minute), then renames.
// VIROVE_SHIM_SWAP_AT_LOCK=<folder>: the first flock() of <folder>/owner.lock
//   first renames <folder> to <folder>.moved and puts a symbolic link to
//   $VIROVE_SHIM_SWAP_TO in its place, as another user might at that moment.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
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

void holdBeforeRename(const char* newPath) {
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

}  // namespace

extern "C" {

int rename(const char* oldPath, const char* newPath) {
  holdBeforeRename(newPath);
  return next<int (*)(const char*, const char*)>("rename")(oldPath, newPath);
}

int renameat(int oldFolder, const char* oldPath, int newFolder, const char* newPath) {
  holdBeforeRename(newPath);
  return next<int (*)(int, const char*, int, const char*)>("renameat")(oldFolder, oldPath, newFolder, newPath);
}

int flock(int fd, int operation) {
  swapBeforeLock(fd);
  return next<int (*)(int, int)>("flock")(fd, operation);
}

}  // extern "C"
