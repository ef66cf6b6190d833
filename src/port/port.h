#pragma once

// The calls that differ between hosts, each behind one function with a plain
// POSIX fallback. Which implementation is used is decided when the build is
// configured (feature checks in cmake/PortChecks.cmake); the option
// VIROVE_PORTABLE_FALLBACKS makes every host use the fallbacks, so that the
// code other hosts compile is built and tested on this one.

#include <spawn.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace virove::port {

// Makes a pipe whose both ends are closed on exec. Returns 0 or an errno.
int makeCloexecPipe(int fds[2]);

// Sets up `actions` and `flags` (the posix_spawnattr flags to be set) so that
// the spawned child inherits no descriptor beyond 0, 1 and 2, whoever opened
// them and with or without close-on-exec. Returns 0 or an errno.
int closeInheritedDescriptors(posix_spawn_file_actions_t* actions, short& flags);

// Starts `program` (a path) with `argv` and `envp` as a child that leads a
// process group of its own, reads standard input from /dev/null, writes
// standard output and error to `outFd` and `errFd`, holds no other
// descriptor, and starts with default signal handling and no blocked signal.
// Where the host can tie the child's life to this process's (Linux:
// PR_SET_PDEATHSIG), the child is killed when this process dies without
// waiting for it, even by SIGKILL. Returns 0 and sets `pid`, or returns an
// errno (the exec's own when the program cannot be run).
//
// The start costs what a bare spawn costs: the child shares this process's
// memory until it execs (clone with CLONE_VM | CLONE_VFORK on Linux,
// posix_spawn elsewhere), and only the signals not at their default here are
// set back in it. With `pidFd`, a descriptor that becomes readable when the
// child ends is stored there (close-on-exec; Linux 5.2 and later), or -1.
int spawnChild(const char* program, char* const argv[], char* const envp[], int outFd, int errFd, pid_t& pid,
               int* pidFd = nullptr);

// Whether spawnChild's children die with this process.
bool childDiesWithParent();

// The C library's description of an errno value, or an empty text when it
// has none.
std::string libraryErrnoText(int errnum);

// Reads a double the way strtod does in the "C" locale, whatever locale the
// process has set: the decimal point is always ".".
double strtodClassic(const char* text, char** end);

// Whether the process `pid` of this host has ended. A process that was killed
// but not yet waited for (a zombie: its parent gone, and an init that reaps
// late or never, as in many containers) has ended too, where the host shows
// process states (Linux: /proc); elsewhere only a process that is gone from
// the process table counts. A process of another user still runs.
bool processHasEnded(pid_t pid);

// Whether processHasEnded sees a zombie as ended.
bool zombiesCountAsEnded();

// The path of this process's own program file, where the host tells it
// (Linux: /proc/self/exe); nothing elsewhere.
std::optional<std::string> ownProgramPath();

// Which implementation each of the calls above uses, for the notes of a test
// run ("pipe2", "pipe+fcntl", ...).
std::string implementationSummary();

}  // namespace virove::port
