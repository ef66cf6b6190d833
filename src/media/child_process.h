#pragma once

#include <optional>
#include <string>
#include <vector>

namespace virove {

// What one child run produced. `startErrno` is non-zero when the program could
// not be started; the other fields are then empty.
struct ChildRun {
  std::string out;
  std::string err;
  int waitStatus = 0;
  int startErrno = 0;
};

// Finds a program the way the shell would: a name containing "/" is used as
// is; a bare name is searched in the PATH directories in order (an empty entry
// is the current directory) for a non-directory with any execute bit.
std::optional<std::string> lookPath(const std::string& name);

// Starts `program` with `argv` (argv[0] included) and no shell, standard input
// on the null device, standard output and standard error captured while the
// child runs, and waits for it. `environment`, when given, replaces the
// inherited environment.
ChildRun runChild(const std::string& program, const std::vector<std::string>& argv,
                  const std::vector<std::string>* environment = nullptr);

// "exit status 3", "signal: killed", "signal: segmentation fault (core dumped)".
std::string describeWaitStatus(int waitStatus);

}  // namespace virove
