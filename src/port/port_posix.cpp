#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/features.h"
#include "port/port.h"

#if VIROVE_HAVE_PR_SET_PDEATHSIG
#include <sched.h>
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
// What the child of a vfork-style start works from. The child shares this
// process's memory and runs while this process waits: it reads the fields
// and writes `error` when the program cannot be started.
struct ChildStart {
  const char* program;
  char* const* argv;
  char* const* envp;
  int outFd;
  int errFd;
  pid_t parent;
  // The signals not at their default disposition here (caught or ignored):
  // the only ones the child has to set back.
  sigset_t notDefault;
  int lastSignal;
  volatile int error;
};

// The signals whose disposition is not the default, from /proc/self/status
// (SigIgn and SigCgt): one read instead of a query per signal. False when the
// file cannot be read or parsed.
bool signalsNotAtDefault(sigset_t& set, int& last) {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char text[4096];
  std::size_t used = 0;
  while (used < sizeof text - 1) {
    const ssize_t got = ::read(fd, text + used, sizeof text - 1 - used);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text[used] = '\0';
  sigemptyset(&set);
  last = 0;
  int found = 0;
  for (const char* name : {"\nSigIgn:\t", "\nSigCgt:\t"}) {
    const char* at = std::strstr(text, name);
    if (at == nullptr) {
      return false;
    }
    at += std::strlen(name);
    char* end = nullptr;
    const unsigned long long mask = std::strtoull(at, &end, 16);
    if (end == at) {
      return false;
    }
    for (int signal = 1; signal <= 64 && signal < NSIG; ++signal) {
      if ((mask >> (signal - 1)) & 1ULL) {
        sigaddset(&set, signal);
        last = std::max(last, signal);
      }
    }
    ++found;
  }
  return found == 2;
}

// Runs in the child of clone(CLONE_VM | CLONE_VFORK), on a stack of its own,
// while the parent is suspended: only async-signal-safe calls, no memory
// allocated, and every failure goes back as an errno in `start.error`. Every
// signal is blocked when it starts (the parent blocked them), so no handler
// of the parent runs here. Not instrumented: the stack is not one the
// sanitizers know.
__attribute__((no_sanitize("address", "undefined"))) int startInChild(void* argument) {
  auto& start = *static_cast<ChildStart*>(argument);
  // Dies with the parent, even one killed by SIGKILL; a parent already gone
  // before this took effect is noticed by the parent pid changing.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    start.error = errno;
    ::_exit(127);
  }
  if (::getppid() != start.parent) {
    ::_exit(127);
  }
  if (::setpgid(0, 0) != 0) {
    start.error = errno;
    ::_exit(127);
  }
  // Caught signals go back to the default with the exec anyway, but not
  // before the mask is cleared; ignored ones would stay ignored.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int signal = 1; signal <= start.lastSignal; ++signal) {
    if (sigismember(&start.notDefault, signal) == 1) {
      ::sigaction(signal, &byDefault, nullptr);  // fails harmlessly for KILL and STOP
    }
  }
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) {
    start.error = errno;
    ::_exit(127);
  }
  // dup2 onto itself would keep close-on-exec: clear it instead.
  const int sources[3] = {devNull, start.outFd, start.errFd};
  for (int target = 0; target < 3; ++target) {
    const int fd = sources[target];
    if (fd == target ? ::fcntl(fd, F_SETFD, 0) != 0 : ::dup2(fd, target) < 0) {
      start.error = errno;
      ::_exit(127);
    }
  }
  // Nothing else this process holds reaches the program, with or without
  // close-on-exec.
  if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0) {
    long limit = ::sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536) {
      limit = 65536;
    }
    for (int fd = STDERR_FILENO + 1; fd < limit; ++fd) {
      ::close(fd);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(start.program, start.argv, start.envp);
  start.error = errno;
  ::_exit(127);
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

int spawnChild(const char* program, char* const argv[], char* const envp[], int outFd, int errFd, pid_t& pid,
               int* pidFd) {
  if (pidFd != nullptr) {
    *pidFd = -1;
  }
#if VIROVE_HAVE_PR_SET_PDEATHSIG
  ChildStart start{program, argv, envp, outFd, errFd, ::getpid(), {}, NSIG - 1, 0};
  if (!signalsNotAtDefault(start.notDefault, start.lastSignal)) {
    sigfillset(&start.notDefault);
    start.lastSignal = NSIG - 1;
  }
  // The child runs on this stack space while this process waits for it to
  // exec or end (CLONE_VFORK).
  alignas(64) std::array<char, 64 * 1024> stack;
  // No handler of this process may run in the child before it has set the
  // caught signals back to their default.
  sigset_t all;
  sigfillset(&all);
  sigset_t previous;
  ::sigprocmask(SIG_SETMASK, &all, &previous);
  int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
  int descriptor = -1;
#ifdef CLONE_PIDFD
  if (pidFd != nullptr) {
    flags |= CLONE_PIDFD;
  }
#endif
  pid_t child = ::clone(startInChild, stack.data() + stack.size(), flags, &start, &descriptor);
#ifdef CLONE_PIDFD
  if (child < 0 && errno == EINVAL && (flags & CLONE_PIDFD) != 0) {
    // A kernel older than 5.2: no descriptor for the child.
    descriptor = -1;
    child = ::clone(startInChild, stack.data() + stack.size(), flags & ~CLONE_PIDFD, &start, &descriptor);
  }
#endif
  const int cloneErrno = errno;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (child < 0) {
    return cloneErrno;
  }
  // The child has exec'd or ended by now.
  if (start.error != 0) {
    // The program never started: reap what is left of the child.
    if (descriptor >= 0) {
      ::close(descriptor);
    }
    int ignored = 0;
    while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
    return start.error;
  }
  pid = child;
  if (pidFd != nullptr) {
    *pidFd = descriptor;
  }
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

std::optional<std::string> ownProgramPath() {
#if VIROVE_HAVE_PROC_PID_STAT
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length > 0 && static_cast<std::size_t>(length) < path.size()) {
    path.resize(static_cast<std::size_t>(length));
    return path;
  }
#endif
  return std::nullopt;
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
  out += VIROVE_HAVE_PR_SET_PDEATHSIG ? ", clone(CLONE_VM|CLONE_VFORK)+PR_SET_PDEATHSIG" : ", posix_spawn";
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
