#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/features.h"
#include "port/port.h"

namespace virove::port {
namespace {

#if !VIROVE_HAVE_PIPE2
bool setCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}
#endif

#if !VIROVE_HAVE_SPAWN_ADDCLOSEFROM_NP && !VIROVE_HAVE_POSIX_SPAWN_CLOEXEC_DEFAULT
// The descriptors above 2 that are open now. /dev/fd lists them on Linux,
// macOS and the BSDs; without it every number up to the limit is tried.
std::vector<int> openDescriptorsAbove2() {
  std::vector<int> fds;
  if (DIR* dir = ::opendir("/dev/fd")) {
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && fd > 2 && fd != own) {
        fds.push_back(static_cast<int>(fd));
      }
    }
    ::closedir(dir);
    return fds;
  }
  long limit = ::sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > 65536) {
    limit = 65536;
  }
  for (int fd = 3; fd < limit; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) {
      fds.push_back(fd);
    }
  }
  return fds;
}
#endif

}  // namespace

int makeCloexecPipe(int fds[2]) {
#if VIROVE_HAVE_PIPE2
  return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno;
#else
  // Another thread could spawn between the two calls and inherit the ends;
  // this program starts children from one thread only.
  if (::pipe(fds) != 0) {
    return errno;
  }
  if (!setCloseOnExec(fds[0]) || !setCloseOnExec(fds[1])) {
    const int saved = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return saved;
  }
  return 0;
#endif
}

int closeInheritedDescriptors(posix_spawn_file_actions_t* actions, short& flags) {
#if VIROVE_HAVE_SPAWN_ADDCLOSEFROM_NP
  (void)flags;
  return posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
#elif VIROVE_HAVE_POSIX_SPAWN_CLOEXEC_DEFAULT
  // Every descriptor not named by a file action is closed in the child.
  (void)actions;
  flags = static_cast<short>(flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
  return 0;
#else
  (void)flags;
  for (const int fd : openDescriptorsAbove2()) {
    if (const int rc = posix_spawn_file_actions_addclose(actions, fd); rc != 0) {
      return rc;
    }
  }
  return 0;
#endif
}

std::string libraryErrnoText(int errnum) {
#if VIROVE_HAVE_STRERRORDESC_NP
  const char* text = ::strerrordesc_np(errnum);
  return text != nullptr ? text : "";
#else
  // strerror may say "Unknown error: 1234" for a number it does not know;
  // that is still the library's own text.
  const char* text = std::strerror(errnum);
  return text != nullptr ? text : "";
#endif
}

double strtodClassic(const char* text, char** end) {
  static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (classic == static_cast<locale_t>(nullptr)) {
    return std::strtod(text, end);  // no locale object to be had: the process's own
  }
#if VIROVE_HAVE_STRTOD_L
  return ::strtod_l(text, end, classic);
#else
  const locale_t previous = ::uselocale(classic);
  const double value = std::strtod(text, end);
  ::uselocale(previous);
  return value;
#endif
}

std::string implementationSummary() {
  std::string out;
  out += VIROVE_HAVE_PIPE2 ? "pipe2" : "pipe+fcntl";
#if VIROVE_HAVE_SPAWN_ADDCLOSEFROM_NP
  out += ", addclosefrom_np";
#elif VIROVE_HAVE_POSIX_SPAWN_CLOEXEC_DEFAULT
  out += ", POSIX_SPAWN_CLOEXEC_DEFAULT";
#else
  out += ", addclose per open descriptor";
#endif
  out += VIROVE_HAVE_STRERRORDESC_NP ? ", strerrordesc_np" : ", strerror";
  out += VIROVE_HAVE_STRTOD_L ? ", strtod_l" : ", uselocale+strtod";
  return out;
}

}  // namespace virove::port
