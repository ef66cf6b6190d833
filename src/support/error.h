#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace virove::inline support {

// What went wrong, for whoever decides what to do about it (the exit status,
// the hints shown after the error line) without reading the message.
enum class ErrorKind {
  BadInput,     // a value given on the command line, in a list or in a tool's output is unusable
  ToolMissing,  // a tool's program was not found (`tool` names it as given)
  ToolFailed,   // a tool ran and failed: a non-zero exit, a signal, no result
  EncoderMissing,  // the ffmpeg run has no h264_videotoolbox encoder (not a macOS build)
  Interrupted,  // SIGINT, SIGTERM, SIGHUP or SIGQUIT stopped the run (`signal` holds it)
  Io,           // reading or writing a file or standard output failed
  OutOfMemory,  // an allocation failed; everything it needed has been unwound
};

// An error is a message text and its kind; a layer that adds context puts its
// own text in front of the inner one and keeps the kind.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::BadInput;
  // The program as the caller named it, for ToolMissing.
  std::string tool = {};
  // The signal number, for Interrupted.
  int signal = 0;
  // For a tool that ran and failed, the parts a terminal shows apart (the
  // message holds them all): the message in one short line, with the tool's
  // own last line in place of its command and its whole standard error; the
  // lines the tool wrote before that one (the last few, each ended by a line
  // end); the command.
  std::string brief = {};
  std::string toolLines = {};
  std::string command = {};
  // For a failed system call (kind Io): its errno, which callers decide on;
  // the message is its description.
  int errnum = 0;
};

using MaybeError = std::optional<Error>;

// The error with `context` put in front of its message (and its brief form)
// and `after` behind the message, in place (the message may hold a tool's
// whole standard error). An
// interruption and a failed read or write of the program's own (a list,
// standard output) are passed on as they are: their line ends the run
// unchanged.
inline Error withContext(std::string_view context, Error error, std::string_view after = {}) {
  if (error.kind != ErrorKind::Interrupted && error.kind != ErrorKind::Io) {
    error.message.insert(0, context);
    error.message.append(after);
    if (!error.brief.empty()) {
      error.brief.insert(0, context);
    }
  }
  return error;
}

}  // namespace virove::inline support
