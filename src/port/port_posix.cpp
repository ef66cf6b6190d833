#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/features.h"
#include "port/port.h"

#if VIROVE_HAVE_PR_SET_PDEATHSIG
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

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

#if VIROVE_HAVE_PR_SET_PDEATHSIG
// Runs in the forked child, before exec: only async-signal-safe calls, and
// every failure goes back to the parent as an errno through `statusFd`
// (close-on-exec, so a successful exec closes it unwritten).
[[noreturn]] void execInChild(int statusFd, pid_t parent, const char* program, char* const argv[],
                              char* const envp[], int outFd, int errFd) {
  const auto fail = [statusFd](int errnum) {
    while (::write(statusFd, &errnum, sizeof errnum) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };
  // Dies with the parent, even one killed by SIGKILL; a parent already gone
  // before this took effect is noticed by the parent pid changing.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    fail(errno);
  }
  if (::getppid() != parent) {
    ::_exit(127);
  }
  if (::setpgid(0, 0) != 0) {
    fail(errno);
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    ::sigaction(signal, &byDefault, nullptr);  // fails harmlessly for KILL, STOP and unused numbers
  }
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) {
    fail(errno);
  }
  // dup2 onto itself would keep close-on-exec: clear it instead.
  const auto place = [&fail](int fd, int target) {
    if (fd == target ? ::fcntl(fd, F_SETFD, 0) != 0 : ::dup2(fd, target) < 0) {
      fail(errno);
    }
  };
  place(devNull, STDIN_FILENO);
  place(outFd, STDOUT_FILENO);
  place(errFd, STDERR_FILENO);
  // Nothing else this process holds reaches the program, with or without
  // close-on-exec; the status pipe closes on exec by itself.
  const auto closeRange = [](unsigned first, unsigned last) {
    return first > last || ::syscall(SYS_close_range, first, last, 0) == 0;
  };
  const auto status = static_cast<unsigned>(statusFd);
  constexpr unsigned kFirst = STDERR_FILENO + 1;
  const bool closed = status < kFirst ? closeRange(kFirst, ~0U)
                                      : closeRange(kFirst, status - 1) && closeRange(status + 1, ~0U);
  if (!closed) {
    long limit = ::sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536) {
      limit = 65536;
    }
    for (int fd = STDERR_FILENO + 1; fd < limit; ++fd) {
      if (fd != statusFd) {
        ::close(fd);
      }
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(program, argv, envp);
  fail(errno);
  ::_exit(127);  // not reached: fail ends the process
}
#else
// posix_spawn's form of the same start: file actions and attributes.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }

  int prepare(int outFd, int errFd) {
    if (int rc = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) {
      return rc;
    }
    if (int rc = posix_spawn_file_actions_adddup2(&actions_, outFd, STDOUT_FILENO)) {
      return rc;
    }
    if (int rc = posix_spawn_file_actions_adddup2(&actions_, errFd, STDERR_FILENO)) {
      return rc;
    }
    auto flags = static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    if (int rc = closeInheritedDescriptors(&actions_, flags)) {
      return rc;
    }
    if (int rc = posix_spawnattr_setpgroup(&attributes_, 0)) {
      return rc;
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    return posix_spawnattr_setflags(&attributes_, flags);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};
#endif

}  // namespace

int spawnChild(const char* program, char* const argv[], char* const envp[], int outFd, int errFd, pid_t& pid) {
#if VIROVE_HAVE_PR_SET_PDEATHSIG
  int status[2] = {-1, -1};
  if (const int rc = makeCloexecPipe(status); rc != 0) {
    return rc;
  }
  const pid_t parent = ::getpid();
  // No handler of this process may run in the child before it has set every
  // signal back to its default.
  sigset_t all;
  sigfillset(&all);
  sigset_t previous;
  ::sigprocmask(SIG_SETMASK, &all, &previous);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(status[0]);
    execInChild(status[1], parent, program, argv, envp, outFd, errFd);
  }
  const int forkErrno = errno;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  ::close(status[1]);
  if (child < 0) {
    ::close(status[0]);
    return forkErrno;
  }
  int childErrno = 0;
  ssize_t got = 0;
  do {
    got = ::read(status[0], &childErrno, sizeof childErrno);
  } while (got < 0 && errno == EINTR);
  ::close(status[0]);
  if (got == static_cast<ssize_t>(sizeof childErrno)) {
    // The program never started: reap what is left of the child.
    int ignored = 0;
    while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
    return childErrno != 0 ? childErrno : ECHILD;
  }
  pid = child;
  return 0;
#else
  SpawnSetup setup;
  if (const int rc = setup.prepare(outFd, errFd); rc != 0) {
    return rc;
  }
  return ::posix_spawn(&pid, program, setup.actions(), setup.attributes(), argv, envp);
#endif
}

bool childDiesWithParent() { return VIROVE_HAVE_PR_SET_PDEATHSIG != 0; }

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
  out += VIROVE_HAVE_PR_SET_PDEATHSIG ? ", fork+PR_SET_PDEATHSIG" : ", posix_spawn";
  return out;
}

bool processHasEnded(pid_t pid) {
  if (::kill(pid, 0) != 0) {
    return errno == ESRCH;
  }
#if VIROVE_HAVE_PROC_PID_STAT
  // "<pid> (<command>) <state> ...": the command may hold any character, so
  // the state follows the last ")".
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT;
  }
  char text[512];
  ssize_t got = 0;
  do {
    got = ::read(fd, text, sizeof text - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) {
    return false;
  }
  text[got] = '\0';
  const char* close = std::strrchr(text, ')');
  if (close == nullptr || close[1] != ' ') {
    return false;
  }
  return close[2] == 'Z' || close[2] == 'X';
#else
  return false;
#endif
}

bool zombiesCountAsEnded() { return VIROVE_HAVE_PROC_PID_STAT != 0; }

}  // namespace virove::port
