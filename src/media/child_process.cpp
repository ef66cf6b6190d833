/*
 * Runs a program with posix_spawn, collects its two output streams through pipes and reports how
 * it ended. runChild makes the pipes, has SpawnSetup wire them to the child, drains them and only
 * then waits. That order matters: a child blocked on a full pipe would never exit, so waiting
 * first could hang. Start failures are kept apart in startErrno, while describeWaitStatus words
 * the status of a child that did run.
 */
#include "media/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "support/ascii.h"
#include "support/unique_fd.h"

extern char** environ;

namespace virove {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Returns 0 or the errno value. Close-on-exec is set as the pipe is made, so a program started
// meanwhile from another thread does not inherit the ends.
int makePipe(Pipe& pipe) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return errno;
  }
  pipe.read = UniqueFd(fds[0]);
  pipe.write = UniqueFd(fds[1]);
  return 0;
}

// Owns the two posix_spawn objects, which are destroyed exactly once; hence no copying. It must
// outlive the posix_spawn call that reads them.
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

  // Returns 0 or the first error number. The child carries out the file actions in the order they
  // are added here, so the pipes must be copied to descriptors 1 and 2 before everything from 3 up
  // is closed.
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
    // Nothing else this process holds open reaches the child, whoever opened it.
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) {
      return rc;
    }
    // The child starts with no blocked signals and default handlers.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    // The mask and the default set take effect only through these flags.
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

// The result borrows the strings' storage, so `texts` must stay alive and unchanged while it is
// used. The closing null pointer marks the end of the list for the new program.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& text : texts) {
    out.push_back(const_cast<char*>(text.c_str()));
  }
  out.push_back(nullptr);
  return out;
}

// Reads both pipes until each reports end of file, never blocking on one while
// the other fills.
void drain(UniqueFd& outRead, UniqueFd& errRead, std::string& out, std::string& err) {
  std::array<char, 65536> chunk{};
  while (outRead.get() >= 0 || errRead.get() >= 0) {
    // poll skips an entry with a negative descriptor and leaves its revents at 0, so a stream that
    // has ended drops out while the other is still read.
    std::array<pollfd, 2> polled{};
    polled[0] = {outRead.get(), POLLIN, 0};
    polled[1] = {errRead.get(), POLLIN, 0};
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    const std::array<std::pair<UniqueFd*, std::string*>, 2> streams{std::pair{&outRead, &out},
                                                                    std::pair{&errRead, &err}};
    for (std::size_t i = 0; i < streams.size(); ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up with no data left must reach the
      // read that returns 0, or the loop would spin on it.
      if (polled[i].fd < 0 || polled[i].revents == 0) {
        continue;
      }
      const ssize_t got = ::read(polled[i].fd, chunk.data(), chunk.size());
      if (got > 0) {
        streams[i].second->append(chunk.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // End of file or a real error closes this end, which is what lets the outer loop finish;
        // an interrupted read is tried again on the next round.
        streams[i].first->reset();
      }
    }
  }
}

// Gives the raw status for the W* macros and repeats the wait when a signal interrupts it.
int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return 0;
    }
  }
  return status;
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links. 0111 covers the execute bits of owner, group and others, not
  // whether this user in particular may run the file.
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && (info.st_mode & 0111) != 0;
}

}  // namespace

std::optional<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    // Not checked for existence: a wrong path shows up as a start error in runChild.
    return name;
  }
  if (name.empty()) {
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) {
    return std::nullopt;
  }
  const std::string_view entries(path);
  std::size_t start = 0;
  // `<=` keeps the empty entry after a trailing colon. For "/bin:" the second round has start 5,
  // equal to the size, and searches "."; start then becomes 6 and the loop ends.
  while (start <= entries.size()) {
    std::size_t end = entries.find(':', start);
    if (end == std::string_view::npos) {
      end = entries.size();
    }
    std::string dir(entries.substr(start, end - start));
    if (dir.empty()) {
      dir = ".";
    }
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

ChildRun runChild(const std::string& program, const std::vector<std::string>& argv,
                  const std::vector<std::string>* environment) {
  ChildRun run;
  Pipe outPipe;
  Pipe errPipe;
  if (int rc = makePipe(outPipe); rc != 0) {
    run.startErrno = rc;
    return run;
  }
  if (int rc = makePipe(errPipe); rc != 0) {
    run.startErrno = rc;
    return run;
  }
  SpawnSetup setup;
  if (int rc = setup.prepare(outPipe.write.get(), errPipe.write.get()); rc != 0) {
    run.startErrno = rc;
    return run;
  }
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env;
  if (environment != nullptr) {
    env = pointers(*environment);
  }
  pid_t pid = 0;
  // posix_spawn returns its error number and does no PATH search, so `program` must already be a
  // usable path.
  const int rc = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), args.data(),
                               environment != nullptr ? env.data() : environ);
  // The child holds its own copies of the write ends now.
  outPipe.write.reset();
  // If this process kept a write end open, the reads would never see end of file and drain would
  // not return.
  errPipe.write.reset();
  if (rc != 0) {
    run.startErrno = rc;
    return run;
  }
  drain(outPipe.read, errPipe.read, run.out, run.err);
  run.waitStatus = waitFor(pid);
  return run;
}

std::string describeWaitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    return fmt::format("exit status {}", WEXITSTATUS(waitStatus));
  }
  if (WIFSIGNALED(waitStatus)) {
    const int sig = WTERMSIG(waitStatus);
    const char* description = sigdescr_np(sig);
    // sigdescr_np gives null for a number it has no text for, such as real-time signal 64, which
    // then reads "signal: signal 64".
    std::string text = "signal: " + (description != nullptr ? withLowerFirstLetter(description)
                                                            : fmt::format("signal {}", sig));
    if (WCOREDUMP(waitStatus)) {
      text += " (core dumped)";
    }
    return text;
  }
  return fmt::format("wait status {:#x}", waitStatus);
}

}  // namespace virove
