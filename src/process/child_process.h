#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/output_buffer.h"

namespace virove::inline process {

// Sees each piece of a child's output as it arrives, before the run is over.
using OutputObserver = std::function<void(std::string_view)>;

// The grace a tool gets by default to end after a relayed signal.
inline constexpr std::chrono::milliseconds kToolStopGrace{3000};

// The most standard output a run takes; more fails it. The tools' standard
// output is a rate, a tag list or an encoder list, a few kilobytes at most.
inline constexpr std::size_t kStandardOutputLimit = std::size_t{8} << 20;
// How much of the end of standard error a run keeps: hours of ffmpeg's
// progress reports.
inline constexpr std::size_t kStandardErrorKept = std::size_t{4} << 20;

struct ChildOptions {
  // Replaces the inherited environment when given.
  const std::vector<std::string>* environment = nullptr;
  // Called with every piece the child writes to standard error; the bytes are
  // captured all the same.
  OutputObserver onStderr;
  // How long a child is given to end after a relayed signal before its
  // process group is killed.
  std::chrono::milliseconds killGrace = kToolStopGrace;
  // Standard output past this many bytes fails the run: the child's group is
  // killed and the failure is "standard output over the limit (N MiB)".
  std::size_t outputLimit = kStandardOutputLimit;
  // Only the last part of standard error, this long, is kept (the observer
  // still sees all of it); see OutputBuffer::keepLast.
  std::size_t errorKept = kStandardErrorKept;
  // How long pipes still held after the child has ended (by a background
  // process it left) are read before the child's process group is killed.
  std::chrono::milliseconds pipeGrace{1000};
};

// What one child run produced.
struct ChildRun {
  std::string out;
  std::string err;
  // The wait status; meaningful only when `failure` is empty.
  int waitStatus = 0;
  // Why the run failed without a wait status of its own: the program could
  // not be started ("start <program>: <reason>"), or reading its output or
  // waiting for it failed ("poll: ...", "wait: ..."). Empty otherwise.
  std::string failure;
  // The errno of a start failure, 0 otherwise.
  int startErrno = 0;
  // SIGINT, SIGTERM, SIGHUP or SIGQUIT when one arrived during the run (the
  // first of them); it was passed on to the child, which was then waited for. 0 when
  // none arrived.
  int interruptSignal = 0;
  // Whether the child had to be killed because it did not end within the
  // grace period after the relayed signal.
  bool killedAfterGrace = false;
};

// Finds a program the way the shell would: a name containing "/" is used as
// is; a bare name is searched in the PATH directories in order (an empty entry
// is the current directory) for a non-directory with any execute bit.
std::optional<std::string> lookPath(const std::string& name);

// Starts `program` with `argv` (argv[0] included) and no shell, standard input
// on the null device, standard output and standard error captured while the
// child runs, and waits for it: the run is over when the child has ended and
// both streams are read to their end.
//
// The child runs in a process group of its own, so a signal meant for this
// whole process group (a Ctrl-C at the terminal) reaches it only through this
// process. While it runs, the first SIGINT, SIGTERM, SIGHUP or SIGQUIT sent to
// this process is passed on to the child's group; the child is then given
// `killGrace` to end before its group is killed, and the run reports the
// signal. Repeats of these signals change nothing. A SIGTSTP (Ctrl-Z) stops
// the child's group and then this process, as one job; SIGCONT continues the
// child's group as well.
//
// Once the child has ended, output still held back by a background process
// it left holding the pipes is read for `pipeGrace`; then the child's process
// group is killed and the run ends with the child's own status.
//
// An argument holding a NUL byte fails the run before anything is started.
ChildRun runChild(const std::string& program, const std::vector<std::string>& argv,
                  const ChildOptions& options = {});

// As above, but the output stays in `out` and `err` (the strings of the result
// stay empty), for a caller that shapes it further without another copy. Past
// the limit of standard output, or out of memory while collecting the output,
// the child's group is killed, `out` is emptied (and `err` too when memory ran
// out) and the run fails with "standard output over the limit (8 MiB)" or
// "reading output: cannot allocate memory".
ChildRun runChild(const std::string& program, const std::vector<std::string>& argv,
                  const ChildOptions& options, OutputBuffer& out, OutputBuffer& err);

// "exit status 3", "signal: killed", "signal: segmentation fault (core dumped)".
std::string describeWaitStatus(int waitStatus);

}  // namespace virove::inline process
