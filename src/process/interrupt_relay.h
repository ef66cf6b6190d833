#pragma once

#include <signal.h>

#include <array>
#include <vector>

#include "support/unique_fd.h"

namespace virove::inline process {

// While an InterruptRelay is alive, SIGINT, SIGTERM, SIGHUP and SIGQUIT no
// longer end this process, and SIGTSTP no longer stops it: each arrival of these (and of
// SIGCONT) is noted and makes `wakeFd()` readable, so that a poll loop
// watching it can pass the signal on to a child and decide itself when and
// how to end or stop. A signal found ignored stays ignored (as under nohup).
// When the relay goes away, the earlier dispositions come back.
//
// Only one relay may be alive at a time; the process layer keeps one around
// each child run.
//
// A program that ends itself after SIGINT, SIGTERM, SIGHUP or SIGQUIT,
// whether a child runs or not (virove-ffmpeg, which cleans up first), calls
// relayForProcess() once: from then on those four are caught for the rest
// of the process, the first of them is kept for firstInterrupt(), and one
// that comes while no child runs waits in the wake pipe, so that the next
// child run passes it on as soon as the child has started. A relay alive then
// takes over only SIGTSTP and SIGCONT (a stop between runs stops this process
// as before) and shares the process's wake pipe.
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
  int wakeFd() const { return active_ ? wakeRead_ : -1; }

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

  // The signals a relay takes over: the four that end a run (SIGQUIT, a
  // Ctrl-\ at the terminal, as ffmpeg itself takes it: like SIGTERM), then
  // the two of job control.
  static constexpr int kRelayedCount = 6;
  static constexpr int kRelayed[kRelayedCount] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};

  // SIGINT, SIGTERM, SIGHUP or SIGQUIT.
  static bool endsRun(int signal);

  // Takes SIGINT, SIGTERM, SIGHUP and SIGQUIT over for the rest of the
  // process (those found ignored stay ignored), as described above. Not to be
  // called while a relay is alive. False when no wake pipe could be made (no
  // descriptors left); the dispositions are then unchanged. Calling it again
  // does nothing.
  static bool relayForProcess();

  // The first SIGINT, SIGTERM, SIGHUP or SIGQUIT that came since
  // relayForProcess(), while a child ran or not; 0 when none came (always 0
  // without it).
  static int firstInterrupt();

 private:
  bool active_ = false;
  // The wake pipe's read end: the relay's own, or the process's.
  int wakeRead_ = -1;
  UniqueFd ownRead_;
  UniqueFd ownWrite_;
  std::array<struct sigaction, kRelayedCount> previous_{};
  std::array<bool, kRelayedCount> replaced_{};
  // The relay's own disposition, put back after a stop.
  struct sigaction action_ {};
};

// While one lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT are held back: one
// that comes is caught only once the object is gone. A step taken under it
// (the rename that puts a clip in place) is therefore either done before the
// signal is caught or not begun.
class HeldInterrupts {
 public:
  HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;
  ~HeldInterrupts();

 private:
  sigset_t previous_{};
};

}  // namespace virove::inline process
