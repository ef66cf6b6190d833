/*
 * Records the first SIGINT, SIGTERM or SIGHUP for the program to poll, holds these signals back
 * for a scope, and writes unbuffered to standard error. The handler only sets a flag, which is not
 * reset.
 */
#include "encoder/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace virove {
namespace {

volatile sig_atomic_t gNoted = 0;

extern "C" void noteSignal(int signal) {
  if (gNoted == 0) {
    gNoted = signal;
  }
}

}  // namespace

void noteInterrupts() {
  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal found ignored stays ignored, as SIGHUP is under nohup.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

int notedInterrupt() { return gNoted; }

HeldInterrupts::HeldInterrupts() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&held, signal);
  }
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

// Restores the earlier mask instead of unblocking, so an inner object leaves an outer one's hold
// intact.
HeldInterrupts::~HeldInterrupts() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void writeStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace virove
