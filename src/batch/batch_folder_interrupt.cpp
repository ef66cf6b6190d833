#include "batch/batch_folder_interrupt.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace virove::inline batch {
namespace {

constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The guarded paths, read by the signal handler and at exit. Set once the
// strings behind them are complete, cleared before those go away.
std::atomic<const char*> gPartialClip{nullptr};
std::atomic<const char*> gClaim{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Async-signal-safe: unlink only.
void removeGuardedFiles() {
  const int savedErrno = errno;
  if (const char* path = gPartialClip.exchange(nullptr)) {
    ::unlink(path);
  }
  if (const char* path = gClaim.exchange(nullptr)) {
    ::unlink(path);
  }
  errno = savedErrno;
}

extern "C" void removeGuardedFilesAtExit() { removeGuardedFiles(); }

extern "C" void onInterrupt(int signal) {
  removeGuardedFiles();
  // The signal is blocked until this handler returns; it then takes its
  // default course.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace

BatchInterruptCleanup::BatchInterruptCleanup() {
  static const bool registered = std::atexit(removeGuardedFilesAtExit) == 0;
  (void)registered;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) {
    sigaddset(&action.sa_mask, signal);
  }
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN) {
      continue;
    }
    replaced_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

BatchInterruptCleanup::~BatchInterruptCleanup() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (replaced_[i]) {
      ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
  }
}

RowFilesGuard::RowFilesGuard(const std::string& claim) : claim_(claim) { gClaim.store(claim_.c_str()); }

void RowFilesGuard::guardPartialClip(const std::string& partialClip) {
  gPartialClip.store(nullptr);
  partialClip_ = partialClip;
  gPartialClip.store(partialClip_.c_str());
}

RowFilesGuard::~RowFilesGuard() {
  gPartialClip.store(nullptr);
  gClaim.store(nullptr);
}

}  // namespace virove::inline batch
