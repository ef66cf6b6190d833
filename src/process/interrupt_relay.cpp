#include "process/interrupt_relay.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace virove::inline process {
namespace {

// The write end of the wake pipe, read by the handler. A plain int is enough:
// it is set before the handlers are installed and cleared after they are gone
// (the process's pipe is never cleared).
volatile sig_atomic_t gWakeFd = -1;
// Set once relayForProcess has taken the signals over; from then on the first
// signal that ends a run is kept for firstInterrupt().
volatile sig_atomic_t gProcessWide = 0;
volatile sig_atomic_t gFirstInterrupt = 0;

// The read end of the process's wake pipe, made by relayForProcess; it lives
// as long as the process.
int gProcessWakeRead = -1;

extern "C" void onRelayedSignal(int signal) {
  const int savedErrno = errno;
  if (gProcessWide != 0 && gFirstInterrupt == 0 && InterruptRelay::endsRun(signal)) {
    gFirstInterrupt = signal;
  }
  const auto byte = static_cast<unsigned char>(signal);
  // The pipe is non-blocking: when it is full, earlier bytes still wake the
  // loop, and a lost repeat changes nothing.
  [[maybe_unused]] const ssize_t ignored = ::write(gWakeFd, &byte, 1);
  errno = savedErrno;
}

constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool setFlags(int fd) {
  const int fdFlags = ::fcntl(fd, F_GETFD);
  const int statusFlags = ::fcntl(fd, F_GETFL);
  return fdFlags >= 0 && statusFlags >= 0 && ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0 &&
         ::fcntl(fd, F_SETFL, statusFlags | O_NONBLOCK) == 0;
}

// A close-on-exec, non-blocking wake pipe.
bool makeWakePipe(UniqueFd& read, UniqueFd& write) {
  std::array<int, 2> fds{};
  if (::pipe(fds.data()) != 0) {
    return false;
  }
  read = UniqueFd(fds[0]);
  write = UniqueFd(fds[1]);
  return setFlags(fds[0]) && setFlags(fds[1]);
}

// The relay's handler, with every relayed signal held back while it runs.
struct sigaction relayAction() {
  struct sigaction action {};
  action.sa_handler = onRelayedSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : InterruptRelay::kRelayed) {
    sigaddset(&action.sa_mask, signal);
  }
  action.sa_flags = 0;
  return action;
}

}  // namespace

bool InterruptRelay::endsRun(int signal) {
  return signal == SIGINT || signal == SIGTERM || signal == SIGHUP || signal == SIGQUIT;
}

bool InterruptRelay::relayForProcess() {
  if (gProcessWakeRead >= 0) {
    return true;
  }
  UniqueFd read;
  UniqueFd write;
  if (!makeWakePipe(read, write)) {
    return false;
  }
  gProcessWakeRead = read.release();
  gWakeFd = write.release();
  gProcessWide = 1;
  const struct sigaction action = relayAction();
  for (const int signal : kEndingSignals) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
  return true;
}

int InterruptRelay::firstInterrupt() { return gFirstInterrupt; }

InterruptRelay::InterruptRelay() {
  const bool processWide = gProcessWakeRead >= 0;
  if (processWide) {
    wakeRead_ = gProcessWakeRead;
  } else {
    if (!makeWakePipe(ownRead_, ownWrite_)) {
      return;
    }
    wakeRead_ = ownRead_.get();
    gWakeFd = ownWrite_.get();
  }
  action_ = relayAction();
  for (int i = 0; i < kRelayedCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    // The process's own relay has the signals that end a run already.
    if (processWide && endsRun(kRelayed[i])) {
      continue;
    }
    if (::sigaction(kRelayed[i], nullptr, &previous_[slot]) != 0 || previous_[slot].sa_handler == SIG_IGN) {
      continue;
    }
    replaced_[slot] = ::sigaction(kRelayed[i], &action_, nullptr) == 0;
  }
  active_ = true;
}

InterruptRelay::~InterruptRelay() { release(); }

std::vector<int> InterruptRelay::release() {
  if (!active_) {
    return {};
  }
  for (int i = 0; i < kRelayedCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    if (replaced_[slot]) {
      ::sigaction(kRelayed[i], &previous_[slot], nullptr);
    }
  }
  std::vector<int> late = takeArrived();
  active_ = false;
  if (ownWrite_.get() >= 0) {
    gWakeFd = -1;
  }
  return late;
}

void InterruptRelay::stopSelf() {
  constexpr auto slot = std::size_t{4};
  static_assert(kRelayed[slot] == SIGTSTP);
  if (!active_ || !replaced_[slot]) {
    return;
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(SIGTSTP, &byDefault, nullptr);
  ::raise(SIGTSTP);
  // Continued (or the stop was discarded): the relay takes SIGTSTP over again.
  ::sigaction(SIGTSTP, &action_, nullptr);
}

std::vector<int> InterruptRelay::takeArrived() {
  std::vector<int> arrived;
  if (!active_) {
    return arrived;
  }
  std::array<unsigned char, 64> bytes{};
  while (true) {
    const ssize_t got = ::read(wakeRead_, bytes.data(), bytes.size());
    if (got > 0) {
      arrived.insert(arrived.end(), bytes.begin(), bytes.begin() + got);
      continue;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    return arrived;
  }
}

HeldInterrupts::HeldInterrupts() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : kEndingSignals) {
    sigaddset(&held, signal);
  }
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

HeldInterrupts::~HeldInterrupts() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace virove::inline process
