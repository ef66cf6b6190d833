#pragma once

#include <string_view>

namespace virove {

// From this call on, SIGINT, SIGTERM and SIGHUP (unless found ignored) no
// longer end the process: the first one to arrive is noted, so the driver can
// clean up and end with 128 + its number. While a tool runs, the process
// layer takes the signals over and passes them on to it.
void noteInterrupts();

// The first noted signal, 0 when none arrived.
int notedInterrupt();

// Writes all of `text` to standard error, unbuffered.
void writeStderr(std::string_view text);

}  // namespace virove
