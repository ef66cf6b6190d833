#pragma once

#include <signal.h>

#include <array>
#include <vector>

#include "support/unique_fd.h"

namespace virove {

// While an InterruptRelay is alive, SIGINT, SIGTERM and SIGHUP no longer end
// this process, and SIGTSTP no longer stops it: each arrival of these (and of
// SIGCONT) is noted and makes `wakeFd()` readable, so that a poll loop
// watching it can pass the signal on to a child and decide itself when and
// how to end or stop. A signal found ignored stays ignored (as under nohup).
// When the relay goes away, the earlier dispositions come back.
//
// Only one relay may be alive at a time; the process layer keeps one around
// each child run.
class InterruptRelay {
 public:
  InterruptRelay();
  InterruptRelay(const InterruptRelay&) = delete;
  InterruptRelay& operator=(const InterruptRelay&) = delete;
  ~InterruptRelay();

  // False when the relay could not be set up (no descriptors left); the
  // dispositions are then unchanged.
  bool active() const { return active_; }

  // Readable once a relayed signal has arrived; -1 when not active.
  int wakeFd() const { return wakeRead_.get(); }

  // The relayed signals that arrived since the last call, in order of arrival.
  std::vector<int> takeArrived();

  // Gives the earlier dispositions back (as the destructor would) and returns
  // the relayed signals that arrived and were not taken yet, so that none is
  // lost between the last look and the hand-back.
  std::vector<int> release();

  // Stops this process as an uncaught SIGTSTP would (a job stopped at the
  // terminal) and returns once it is continued. Returns at once when SIGTSTP
  // was found ignored, or when the system discards the stop (a process group
  // without a shell to continue it).
  void stopSelf();

  // The signals a relay takes over: the three that end a run, then the two
  // of job control.
  static constexpr int kRelayedCount = 5;
  static constexpr int kRelayed[kRelayedCount] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};

  // SIGINT, SIGTERM or SIGHUP.
  static bool endsRun(int signal);

 private:
  bool active_ = false;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::array<struct sigaction, kRelayedCount> previous_{};
  std::array<bool, kRelayedCount> replaced_{};
  // The relay's own disposition, put back after a stop.
  struct sigaction action_ {};
};

}  // namespace virove
