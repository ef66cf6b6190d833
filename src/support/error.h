#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace virove::inline support {

// What went wrong, for whoever decides what to do about it (the exit status,
// the hints shown after the error line) without reading the message.
enum class ErrorKind {
  BadInput,     // a value given on the command line, in a list or in a tool's output is unusable
  ToolMissing,  // a tool's program was not found (`tool` names it as given)
  ToolFailed,   // a tool ran and failed: a non-zero exit, a signal, no result
  Interrupted,  // SIGINT, SIGTERM, SIGHUP or SIGQUIT stopped the run (`signal` holds it)
  Io,           // reading or writing a file or standard output failed
  OutOfMemory,  // an allocation failed; everything it needed has been unwound
};

// Why an error came about, more closely than its kind, for a caller that
// decides by it (a hint, a fallback) instead of reading the message. Each
// cause is one object, declared by the code that gives it, and known by its
// address; this layer names none.
struct ErrorCause {
  std::string_view name;  // what a test shows when a cause is missing
};

// An error is a message text and its kind; a layer that adds context puts its
// own text in front of the inner one and keeps the kind and the causes.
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
  // For a tool that ran and failed: its exit status, or 128 + the signal
  // that ended it; 0 when it did not get to an end of its own.
  int status = 0;
  // The causes the layers it passed gave it, innermost first.
  std::vector<const ErrorCause*> causes = {};
  // What the cause is about, as the code that gave it says it (the text a
  // field held and where, a number of bytes): for the words a hint shows.
  std::string subject = {};

  bool causedBy(const ErrorCause& cause) const {
    return std::find(causes.begin(), causes.end(), &cause) != causes.end();
  }
  // This error with `cause` added (and `about` as its subject, when given).
  Error& because(const ErrorCause& cause, std::string about = {}) & {
    causes.push_back(&cause);
    if (!about.empty()) {
      subject = std::move(about);
    }
    return *this;
  }
  Error&& because(const ErrorCause& cause, std::string about = {}) && {
    return std::move(because(cause, std::move(about)));
  }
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
