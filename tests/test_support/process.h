#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace virove::testing {

struct ProgramRun {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when ended by a signal
};

// The test's environment plus `env` (a value of "\x01" removes the variable),
// as NAME=value texts.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env);

// The texts as the null-terminated array exec takes, pointing into `texts`.
std::vector<char*> execPointers(std::vector<std::string>& texts);

// The id of a process of this host that has ended and been waited for.
pid_t endedProcess();

// Starts a program without waiting for it: argv[0] is its path, `env` its
// whole environment (NAME=value texts), standard error written to `errFile`.
// Standard output is discarded when `discardStdout`, or goes to `stdoutFd`
// when that is given; with `ownProcessGroup` the program leads a process
// group of its own with SIGINT, SIGQUIT, SIGHUP and SIGTERM at their
// defaults, as a job of an interactive shell does. Returns its pid, or -1
// when it did not start.
struct BackgroundStart {
  bool discardStdout = false;
  bool ownProcessGroup = false;
  int stdoutFd = -1;
};
pid_t startInBackground(const std::vector<std::string>& argv, std::vector<std::string> env,
                        const std::string& errFile, BackgroundStart how = {});

// Runs a program with the test's environment plus `env` (a value of "\x01"
// removes the variable) and captures both streams.
ProgramRun runProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env = {});

// A run of a program and the peak resident memory of its largest process.
struct MeasuredRun {
  ProgramRun run;
  // The lines the program wrote to standard error (line ends counted).
  std::size_t errLines = 0;
  // In KiB: the largest peak among the program and every process it (and its
  // children) waited for (wait4's rusage), the test's own memory left out
  // (test_support/peak_runner.cpp).
  long peakKiB = 0;
};

// Runs a program as runProgram does, its streams collected in files, and
// measures its peak memory. With `errTail` only the last
// that many bytes of standard error are kept (read from a pipe as they come,
// for a program that writes gigabytes of it).
MeasuredRun runProgramMeasured(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& env = {},
                               std::size_t errTail = std::numeric_limits<std::size_t>::max());

// Runs the virove binary (or its macOS flavour) with the given arguments.
ProgramRun runVirove(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {});
ProgramRun runViroveDarwin(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {});
// The binary built as the Debian package builds it (its own tool paths).
ProgramRun runVirovePackaged(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {});
// Runs the encoder driver virove-ffmpeg with the given arguments.
ProgramRun runDriver(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {});

// The stderr lines of a run, split at line ends.
std::vector<std::string> lines(const std::string& text);

// The message of each key=value log line ("msg=..." unquoted again).
std::vector<std::string> logMessages(const std::string& err);

// Generates a small H.264 test video with real ffmpeg from a lavfi source.
// `extra` follows the source input: more inputs and output options (for
// example {"-metadata", "creation_time=..."}).
void makeVideo(const std::string& path, double seconds, const std::vector<std::string>& extra = {},
               const std::string& source = "testsrc=size=320x240:rate=30");

std::string fakePath(const std::string& name);
std::string corpusPath(const std::string& name);

extern const char* const kViroveBin;
extern const char* const kVirovePackagedBin;
// The encoder driver virove-ffmpeg, which tests pass as -bin-ffmpeg.
extern const char* const kAdapter;
// virove and virove-ffmpeg built without the sanitizers, for the tests that
// measure the programs' memory (which a sanitizer's own memory hides) or run
// them many times over: this build's own when it has no sanitizer, otherwise
// those of the folder the build was configured with
// (VIROVE_UNSANITIZED_PROGRAMS); empty when there are none.
extern const std::string kPlainViroveBin;
extern const std::string kPlainAdapter;
// The same path as a string, for building texts and argument lists.
extern const std::string kDriver;
// The same driver in the macOS flavour.
extern const char* const kDarwinAdapter;
// The LD_PRELOAD library that lets a test act at the worst moment of a run
// (test_support/preload_shim.cpp).
extern const std::string kPreloadShim;

// Another user than root to run as or to own files: "nobody", when the
// system has it.
struct User {
  uid_t uid = 0;
  gid_t gid = 0;
};
std::optional<User> nobody();

}  // namespace virove::testing
