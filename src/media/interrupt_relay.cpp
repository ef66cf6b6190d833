#include "media/interrupt_relay.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace virove {
namespace {

// The write end of the wake pipe, read by the handler. A plain int is enough:
// it is set before the handlers are installed and cleared after they are gone.
volatile sig_atomic_t gWakeFd = -1;

extern "C" void onRelayedSignal(int signal) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  // The pipe is non-blocking: when it is full, earlier bytes still wake the
  // loop, and a lost repeat changes nothing.
  [[maybe_unused]] const ssize_t ignored = ::write(gWakeFd, &byte, 1);
  errno = savedErrno;
}

bool setFlags(int fd) {
  const int fdFlags = ::fcntl(fd, F_GETFD);
  const int statusFlags = ::fcntl(fd, F_GETFL);
  return fdFlags >= 0 && statusFlags >= 0 && ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0 &&
         ::fcntl(fd, F_SETFL, statusFlags | O_NONBLOCK) == 0;
}

}  // namespace

bool InterruptRelay::endsRun(int signal) { return signal == SIGINT || signal == SIGTERM || signal == SIGHUP; }

InterruptRelay::InterruptRelay() {
  std::array<int, 2> fds{};
  if (::pipe(fds.data()) != 0) {
    return;
  }
  wakeRead_ = UniqueFd(fds[0]);
  wakeWrite_ = UniqueFd(fds[1]);
  if (!setFlags(fds[0]) || !setFlags(fds[1])) {
    return;
  }
  gWakeFd = wakeWrite_.get();
  struct sigaction action {};
  action.sa_handler = onRelayedSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kRelayed) {
    sigaddset(&action.sa_mask, signal);
  }
  action.sa_flags = 0;
  action_ = action;
  for (int i = 0; i < kRelayedCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    if (::sigaction(kRelayed[i], nullptr, &previous_[slot]) != 0 || previous_[slot].sa_handler == SIG_IGN) {
      continue;
    }
    replaced_[slot] = ::sigaction(kRelayed[i], &action, nullptr) == 0;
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
  gWakeFd = -1;
  return late;
}

void InterruptRelay::stopSelf() {
  constexpr auto slot = std::size_t{3};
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
    const ssize_t got = ::read(wakeRead_.get(), bytes.data(), bytes.size());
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

}  // namespace virove
