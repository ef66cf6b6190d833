#pragma once

#include <signal.h>

#include <string_view>

namespace virove {

// From this call on, SIGINT, SIGTERM and SIGHUP (unless found ignored) no
// longer end the process: the first one to arrive is noted, so the driver can
// clean up and end with 128 + its number. While a tool runs, the process
// layer takes the signals over and passes them on to it.
void noteInterrupts();

// The first noted signal, 0 when none arrived.
int notedInterrupt();

// While one lives, SIGINT, SIGTERM and SIGHUP are held back: one that comes
// is noted only once the object is gone. A step taken under it (the rename
// that puts the clip in place) is therefore either done before a signal is
// noted or not begun.
class HeldInterrupts {
 public:
  HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;
  ~HeldInterrupts();

 private:
  sigset_t previous_{};
};

// Writes all of `text` to standard error, unbuffered.
void writeStderr(std::string_view text);

}  // namespace virove
