#pragma once

#include <signal.h>

#include <array>
#include <vector>

#include "support/unique_fd.h"

namespace virove {

// While an InterruptRelay is alive, SIGINT, SIGTERM and SIGHUP no longer end
// this process: each arrival is noted and makes `wakeFd()` readable, so that a
// poll loop watching it can pass the signal on to a child and decide itself
// when and how to end. A signal found ignored stays ignored (as under nohup).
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

  // The signals a relay takes over.
  static constexpr int kRelayedCount = 3;
  static const int kRelayed[kRelayedCount];

 private:
  bool active_ = false;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::array<struct sigaction, kRelayedCount> previous_{};
  std::array<bool, kRelayedCount> replaced_{};
};

}  // namespace virove
