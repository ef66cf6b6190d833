#include "process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "port/port.h"
#include "process/interrupt_relay.h"
#include "support/files.h"
#include "support/signal_names.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

extern char** environ;

namespace virove::inline process {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

int makePipe(Pipe& pipe) {
  std::array<int, 2> fds{};
  if (const int rc = port::makeCloexecPipe(fds.data()); rc != 0) {
    return rc;
  }
  pipe.read = UniqueFd(fds[0]);
  pipe.write = UniqueFd(fds[1]);
  return 0;
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& text : texts) {
    out.push_back(const_cast<char*>(text.c_str()));
  }
  out.push_back(nullptr);
  return out;
}

std::optional<std::size_t> firstWithNul(const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].find('\0') != std::string::npos) {
      return i;
    }
  }
  return std::nullopt;
}

// "8 MiB", or the bytes when not a whole number of MiB.
std::string describeSize(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  return bytes % kMiB == 0 ? fmt::format("{} MiB", bytes / kMiB) : fmt::format("{} bytes", bytes);
}

// Sends `signal` to the child's process group, which the child leads.
void signalGroup(pid_t pid, int signal) { ::kill(-pid, signal); }

// Watches one started child to its end: reads both pipes (feeding the
// observer) without ever blocking on one while the other fills, passes relayed
// signals on, and reaps the child.
class ChildSupervisor {
 public:
  ChildSupervisor(pid_t pid, UniqueFd pidFd, UniqueFd outRead, UniqueFd errRead, InterruptRelay& relay,
                  const ChildOptions& options, ChildRun& run, OutputBuffer& out, OutputBuffer& err)
      : pid_(pid),
        pidFd_(std::move(pidFd)),
        outRead_(std::move(outRead)),
        errRead_(std::move(errRead)),
        relay_(relay),
        options_(options),
        run_(run),
        out_(out),
        err_(err) {}

  void superviseToEnd() {
    err_.keepLast(options_.errorKept);
    auto pause = std::chrono::milliseconds(1);
    while (true) {
      if (!ended_) {
        noticeEnd();
      }
      if (ended_) {
        // Output is read to its end before the child is reaped; after a
        // relayed signal the child's end alone is enough.
        if (!pipesOpen() || interrupted()) {
          reap();
          return;
        }
        // The child has gone but something it left (a background process)
        // still holds the pipes: what is buffered is read, the holder gets
        // a short grace, then the child's group goes, and in the end the
        // pipes are closed on this side whoever holds them.
        const auto now = std::chrono::steady_clock::now();
        if (now >= pipeDeadline_) {
          if (groupKilledAtEnd_) {
            outRead_.reset();
            errRead_.reset();
            continue;
          }
          killGroupOfEnded();
          groupKilledAtEnd_ = true;
          pipeDeadline_ = now + kAfterGroupKill;
        }
      }
      int timeout = -1;
      const auto now = std::chrono::steady_clock::now();
      if (ended_) {
        timeout = millisecondsUntil(pipeDeadline_, now);
      } else {
        if (pidFd_.get() < 0) {
          // Nothing tells this loop that the child has ended while the
          // pipes stay open: look again soon, and less often the longer it
          // takes.
          timeout = static_cast<int>(pause.count());
          pause = std::min(pause * 2, std::chrono::milliseconds(100));
        }
        if (interrupted() && !killed_) {
          timeout = timeout < 0 ? millisecondsUntil(deadline_, now)
                                : std::min(timeout, millisecondsUntil(deadline_, now));
        }
      }
      std::array<pollfd, 4> polled{};
      polled[0] = {relay_.wakeFd(), POLLIN, 0};
      polled[1] = {outRead_.get(), POLLIN, 0};
      polled[2] = {errRead_.get(), POLLIN, 0};
      polled[3] = {ended_ ? -1 : pidFd_.get(), POLLIN, 0};
      if (::poll(polled.data(), polled.size(), timeout) < 0) {
        if (errno == EINTR) {
          continue;
        }
        abandon("poll: " + describeErrno(errno));
        return;
      }
      if (polled[0].revents != 0) {
        relay(relay_.takeArrived());
      }
      try {
        readFrom(polled[1], outRead_, out_, nullptr);
        readFrom(polled[2], errRead_, err_, &options_.onStderr);
      } catch (const std::bad_alloc&) {
        out_.clear();
        err_.clear();
        abandon("reading output: " + describeErrno(ENOMEM));
        return;
      }
      if (out_.size() > options_.outputLimit) {
        out_.clear();
        abandon(fmt::format("standard output over the limit ({})", describeSize(options_.outputLimit)));
        return;
      }
      if (interrupted() && !killed_ && std::chrono::steady_clock::now() >= deadline_) {
        signalGroup(pid_, SIGKILL);
        killed_ = true;
        run_.killedAfterGrace = true;
      }
    }
  }

 private:
  // How long the pipes are still read once the child's group has been
  // killed, for a holder outside that group.
  static constexpr std::chrono::milliseconds kAfterGroupKill{200};

  bool interrupted() const { return run_.interruptSignal != 0; }
  bool pipesOpen() const { return outRead_.get() >= 0 || errRead_.get() >= 0; }

  static int millisecondsUntil(std::chrono::steady_clock::time_point when,
                               std::chrono::steady_clock::time_point now) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now);
    // Rounded up, so that the loop does not wake just before the time.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count() + 1, 0, 100));
  }

  void relay(const std::vector<int>& signals) {
    for (const int signal : signals) {
      if (InterruptRelay::endsRun(signal)) {
        // Only the first counts: a repeat (a Ctrl-C pressed twice, a TERM
        // sent to the process and again to its group) changes nothing, so
        // the child keeps its whole grace to end.
        if (!interrupted()) {
          run_.interruptSignal = signal;
          deadline_ = std::chrono::steady_clock::now() + options_.killGrace;
          signalGroup(pid_, signal);
          // A stopped child could not act on the signal before the deadline.
          signalGroup(pid_, SIGCONT);
        }
      } else if (signal == SIGTSTP) {
        // Stopped at the terminal: the child's group stops, then this
        // process, as one job; once ended by a signal, the run is only
        // waited for.
        if (!interrupted() && !ended_) {
          signalGroup(pid_, SIGTSTP);
          relay_.stopSelf();
          signalGroup(pid_, SIGCONT);
        }
      } else if (signal == SIGCONT) {
        signalGroup(pid_, SIGCONT);
      }
    }
  }

  void readFrom(const pollfd& polled, UniqueFd& fd, OutputBuffer& into, const OutputObserver* observer) {
    if (polled.fd < 0 || polled.revents == 0) {
      return;
    }
    const ssize_t got = ::read(polled.fd, chunk_.data(), chunk_.size());
    if (got > 0) {
      const std::string_view piece(chunk_.data(), static_cast<std::size_t>(got));
      into.append(piece);
      if (observer != nullptr && *observer) {
        (*observer)(piece);
      }
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.reset();
    }
  }

  // Notes whether the child has ended, leaving it unreaped: while it is a
  // zombie its pid still names its process group and cannot be reused.
  void noticeEnd() {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      if (info.si_pid != pid_) {
        return;
      }
      holdsGroup_ = true;
    } else if (errno == EINTR) {
      return;
    }
    // Otherwise it cannot be waited for (reaped by the system when SIGCHLD
    // is ignored): reaping it reports the failure.
    ended_ = true;
    pipeDeadline_ = std::chrono::steady_clock::now() + options_.pipeGrace;
  }

  // Kills what is left of the ended child's process group, while its zombie
  // still holds the group's number.
  void killGroupOfEnded() {
    if (holdsGroup_) {
      signalGroup(pid_, SIGKILL);
    }
  }

  // Reaps the ended child. After a relayed signal, whatever is left of its
  // process group (a grandchild holding the pipes) is killed first.
  void reap() {
    if (interrupted()) {
      killGroupOfEnded();
    }
    int status = 0;
    pid_t got = 0;
    do {
      got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
      run_.waitStatus = status;
    } else {
      run_.failure = "wait: " + describeErrno(errno);
    }
  }

  // Gives up on the run after a failure on this side: the child's group is
  // killed and reaped so that nothing is left behind.
  void abandon(std::string failure) {
    outRead_.reset();
    errRead_.reset();
    signalGroup(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    run_.failure = std::move(failure);
  }

  pid_t pid_;
  // Readable once the child has ended, where the system gives one.
  UniqueFd pidFd_;
  UniqueFd outRead_;
  UniqueFd errRead_;
  InterruptRelay& relay_;
  const ChildOptions& options_;
  ChildRun& run_;
  OutputBuffer& out_;
  OutputBuffer& err_;
  std::chrono::steady_clock::time_point deadline_;
  bool killed_ = false;
  // Whether the child has ended, and whether it is still there, unreaped.
  bool ended_ = false;
  bool holdsGroup_ = false;
  // Until when pipes still held after the child's end are read.
  std::chrono::steady_clock::time_point pipeDeadline_;
  bool groupKilledAtEnd_ = false;
  std::array<char, 65536> chunk_{};
};

}  // namespace

std::optional<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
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
  while (start <= entries.size()) {
    std::size_t end = entries.find(':', start);
    if (end == std::string_view::npos) {
      end = entries.size();
    }
    // An empty entry means the current directory.
    std::string candidate(end > start ? entries.substr(start, end - start) : std::string_view("."));
    candidate += '/';
    candidate += name;
    if (isExecutableFile(candidate) == true) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

ChildRun runChild(const std::string& program, const std::vector<std::string>& argv,
                  const ChildOptions& options) {
  OutputBuffer out;
  OutputBuffer err;
  ChildRun run = runChild(program, argv, options, out, err);
  run.out = out.take();
  run.err = err.take();
  return run;
}

ChildRun runChild(const std::string& program, const std::vector<std::string>& argv,
                  const ChildOptions& options, OutputBuffer& out, OutputBuffer& err) {
  ChildRun run;
  const auto startFailed = [&run, &program](int errnum, const std::string& reason) {
    run.startErrno = errnum;
    run.failure = "start " + program + ": " + reason;
  };
  // The C interfaces end every text at its first NUL: the child would get a
  // cut argument and nobody would notice.
  if (program.find('\0') != std::string::npos) {
    startFailed(EINVAL, "the program path contains a NUL byte");
    return run;
  }
  if (const auto index = firstWithNul(argv)) {
    startFailed(EINVAL, fmt::format("argument {} contains a NUL byte", *index));
    return run;
  }
  if (options.environment != nullptr && firstWithNul(*options.environment)) {
    startFailed(EINVAL, "an environment entry contains a NUL byte");
    return run;
  }
  Pipe outPipe;
  Pipe errPipe;
  int rc = makePipe(outPipe);
  if (rc == 0) {
    rc = makePipe(errPipe);
  }
  if (rc != 0) {
    startFailed(rc, describeErrno(rc));
    return run;
  }
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env;
  if (options.environment != nullptr) {
    env = pointers(*options.environment);
  }
  // In place before the child exists, so that no signal meant for it is
  // missed: one that comes during the start is passed on right after it.
  InterruptRelay relay;
  pid_t pid = 0;
  int pidFd = -1;
  // The child leads a process group of its own: a signal sent to this
  // process's whole group (Ctrl-C at a terminal) does not reach it directly,
  // only once, through the relay.
  rc = port::spawnChild(program.c_str(), args.data(), options.environment != nullptr ? env.data() : environ,
                        outPipe.write.get(), errPipe.write.get(), pid, &pidFd);
  // The child holds its own copies of the write ends now.
  outPipe.write.reset();
  errPipe.write.reset();
  if (rc != 0) {
    startFailed(rc, describeErrno(rc));
  } else {
    ChildSupervisor(pid, UniqueFd(pidFd), std::move(outPipe.read), std::move(errPipe.read), relay, options, run,
                    out, err)
        .superviseToEnd();
  }
  // A signal that came after the child ended still counts for this run.
  for (const int signal : relay.release()) {
    if (run.interruptSignal == 0 && InterruptRelay::endsRun(signal)) {
      run.interruptSignal = signal;
    }
  }
  return run;
}

std::string describeWaitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    return fmt::format("exit status {}", WEXITSTATUS(waitStatus));
  }
  if (WIFSIGNALED(waitStatus)) {
    std::string text = "signal: " + signalDescription(WTERMSIG(waitStatus));
    if (WCOREDUMP(waitStatus)) {
      text += " (core dumped)";
    }
    return text;
  }
  return fmt::format("wait status {:#x}", waitStatus);
}

}  // namespace virove::inline process
