/*
 * Looks a signal number up in one table and gives its name or its description. Both lookups go
 * through the same scan and, for a number not found, build the same "signal N" text, so a caller
 * gets words to print either way.
 */
#include "support/signal_names.h"

#include <csignal>
#include <string_view>

namespace virove::inline support {
namespace {

struct SignalName {
  // Taken from the host's own macro, so the number behind a name can differ: SIGUSR1 is 10 on x86
  // Linux and 30 on macOS.
  int number;
  // Views of string literals, which last as long as the program.
  std::string_view abbreviation;
  std::string_view description;
};

// The words are those the GNU C library uses, first letter in lower case
// except where the first word is an abbreviation. Signals a host lacks are left
// out on that host.
constexpr SignalName kSignals[] = {
    {SIGHUP, "SIGHUP", "hangup"},
    {SIGINT, "SIGINT", "interrupt"},
    {SIGQUIT, "SIGQUIT", "quit"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGTRAP, "SIGTRAP", "trace/breakpoint trap"},
    {SIGABRT, "SIGABRT", "aborted"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGFPE, "SIGFPE", "floating point exception"},
    {SIGKILL, "SIGKILL", "killed"},
    {SIGUSR1, "SIGUSR1", "user defined signal 1"},
    {SIGSEGV, "SIGSEGV", "segmentation fault"},
    {SIGUSR2, "SIGUSR2", "user defined signal 2"},
    {SIGPIPE, "SIGPIPE", "broken pipe"},
    {SIGALRM, "SIGALRM", "alarm clock"},
    {SIGTERM, "SIGTERM", "terminated"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT", "stack fault"},
#endif
    {SIGCHLD, "SIGCHLD", "child exited"},
    {SIGCONT, "SIGCONT", "continued"},
    {SIGSTOP, "SIGSTOP", "stopped (signal)"},
    {SIGTSTP, "SIGTSTP", "stopped"},
    {SIGTTIN, "SIGTTIN", "stopped (tty input)"},
    {SIGTTOU, "SIGTTOU", "stopped (tty output)"},
    {SIGURG, "SIGURG", "urgent I/O condition"},
    {SIGXCPU, "SIGXCPU", "CPU time limit exceeded"},
    {SIGXFSZ, "SIGXFSZ", "file size limit exceeded"},
    {SIGVTALRM, "SIGVTALRM", "virtual timer expired"},
    {SIGPROF, "SIGPROF", "profiling timer expired"},
    {SIGWINCH, "SIGWINCH", "window changed"},
#if defined(SIGPOLL)
    {SIGPOLL, "SIGIO", "I/O possible"},
#elif defined(SIGIO)
    {SIGIO, "SIGIO", "I/O possible"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR", "power failure"},
#endif
    {SIGSYS, "SIGSYS", "bad system call"},
#ifdef SIGEMT
    {SIGEMT, "SIGEMT", "EMT trap"},
#endif
#ifdef SIGINFO
    {SIGINFO, "SIGINFO", "information request"},
#endif
};

// Scans in table order and returns the first match, so if two macros shared a number the earlier
// row would win. The pointer leads into the constant table and stays valid; null means that no row
// matches.
const SignalName* find(int signal) {
  for (const SignalName& entry : kSignals) {
    if (entry.number == signal) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

std::string signalAbbreviation(int signal) {
  const SignalName* entry = find(signal);
  // Real-time signals, for example, have no row and take the numbered form.
  return entry != nullptr ? std::string(entry->abbreviation) : "signal " + std::to_string(signal);
}

std::string signalDescription(int signal) {
  const SignalName* entry = find(signal);
  return entry != nullptr ? std::string(entry->description) : "signal " + std::to_string(signal);
}

}  // namespace virove::inline support
