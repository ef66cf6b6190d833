/*
 * Starts programs for the tests and collects what they print, how they end and, on request, their
 * peak memory. The runVirove family goes through runWith to runProgram, which waits for the child
 * by way of runChild; runProgramMeasured spawns the peak runner itself, and startInBackground
 * returns without waiting. runProgram and runProgramMeasured build the child's environment with
 * environmentWith, while startInBackground takes a complete one. The remaining helpers split
 * output, decode log messages and make test videos.
 */
#include "test_support/process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/wait.h>

#include "process/child_process.h"
#include "support/text_format.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace virove::testing {

// The pointers lead into the strings of `texts`, so the vector must outlive the result and stay
// unchanged while it is used. The closing null is the end mark that exec and posix_spawn need.
std::vector<char*> execPointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) {
    out.push_back(text.data());
  }
  out.push_back(nullptr);
  return out;
}

const char* const kViroveBin = VIROVE_BIN;
const char* const kVirovePackagedBin = VIROVE_PACKAGED_BIN;
const char* const kAdapter = VIROVE_ADAPTER;
// The std::string constants here are constructed at program start, so a static initialiser in
// another source file may run before they hold their values.
const std::string kPlainViroveBin = VIROVE_PLAIN_BIN;
const std::string kPlainAdapter = VIROVE_PLAIN_ADAPTER;
const std::string kDriver = VIROVE_ADAPTER;
const std::string kPreloadShim = VIROVE_PRELOAD_SHIM;
const char* const kDarwinAdapter = VIROVE_DARWIN_ADAPTER;

// The child is reaped before its pid is returned, so the number no longer names even a zombie. The
// system may give it to a new process later.
pid_t endedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// Returns the child's pid, or -1 when it cannot be spawned. The caller has to wait for the child.
// args[0] is used as a path without a PATH search, so argv must not be empty, and `env` is the
// whole environment: nothing is inherited from this process's own.
pid_t startInBackground(const std::vector<std::string>& argv, std::vector<std::string> env,
                        const std::string& errFile, BackgroundStart how) {
  std::vector<std::string> args(argv);
  auto argp = execPointers(args);
  auto envp = execPointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // discardStdout wins over stdoutFd; with neither, the child shares this program's standard
  // output.
  if (how.discardStdout) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else if (how.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, how.stdoutFd, STDOUT_FILENO);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (how.ownProcessGroup) {
    // A job of an interactive shell: its own group, and the signals a
    // terminal sends at their defaults, whatever this test program inherited
    // (a shell starting it in the background ignores SIGINT and SIGQUIT).
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t terminalSignals;
    sigemptyset(&terminalSignals);
    for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
      sigaddset(&terminalSignals, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &terminalSignals);
    // The group and the signal set take effect only with these flags. Group 0 means a new group
    // numbered like the child's pid, so a signal to the negated pid reaches the group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Lays `env` over this process's environment without changing that. The map leaves one entry a
// name, so a name in `env` replaces the inherited value, and the result is sorted by name.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) {
      merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const auto& [key, value] : env) {
    // This one-byte value is a marker that removes the variable, since an empty string has to
    // remain usable as a real value.
    if (value == "\x01") {
      merged.erase(key);
    } else {
      merged[key] = value;
    }
  }
  std::vector<std::string> environment;
  for (const auto& [key, value] : merged) {
    environment.push_back(key + "=" + value);
  }
  return environment;
}

// Waits for the program and throws when it cannot be started. An empty argv throws from at(). A
// program that starts and then fails is reported only through exitStatus.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  const std::vector<std::string> environment = environmentWith(env);
  ChildOptions options;
  // The options keep a pointer to the local vector, which therefore has to live until runChild
  // returns.
  options.environment = &environment;
  // A test sees every byte, however much.
  options.outputLimit = std::numeric_limits<std::size_t>::max();
  options.errorKept = std::numeric_limits<std::size_t>::max();
  const ChildRun run = runChild(argv.at(0), argv, options);
  if (run.startErrno != 0) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(run.startErrno));
  }
  ProgramRun result;
  result.out = run.out;
  result.err = run.err;
  // A program ended by a signal has no exit code and gives -1.
  result.exitStatus = WIFEXITED(run.waitStatus) ? WEXITSTATUS(run.waitStatus) : -1;
  return result;
}

// Runs the program below the peak runner and returns its output, its peak and its count of
// standard error lines. With the largest size_t as errTail the whole standard error is kept by way
// of a file; a smaller value reads it through a pipe and keeps only that many last bytes.
MeasuredRun runProgramMeasured(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& env, std::size_t errTail) {
  std::vector<std::string> environment = environmentWith(env);
  // The streams go to files, so that however much is written costs this
  // process nothing while the program runs.
  TempDir dir;
  const std::string outFile = dir.file("stdout");
  const std::string errFile = dir.file("stderr");
  const std::string peakFile = dir.file("peak");
  // Started through the peak runner, which reports the program's own peak.
  std::vector<std::string> args{VIROVE_PEAK_RUNNER, peakFile};
  args.insert(args.end(), argv.begin(), argv.end());
  auto argp = execPointers(args);
  auto envp = execPointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const bool tailOnly = errTail != std::numeric_limits<std::size_t>::max();
  int errPipe[2] = {-1, -1};
  if (tailOnly) {
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    }
    // Room for a few milliseconds of lines (see the reading below); where
    // the system refuses, the default holds as much as it holds.
    (void)::fcntl(errPipe[0], F_SETPIPE_SZ, 1 << 20);
    // dup2 leaves the child's descriptor 2 open across exec, while O_CLOEXEC closes both original
    // pipe ends there.
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  MeasuredRun measured;
  // This process's write end has to close before the reading starts, or read would wait forever
  // for an end of file.
  if (tailOnly) {
    ::close(errPipe[1]);
    if (rc == 0) {
      std::vector<char> chunk(std::size_t{1} << 20);
      while (true) {
        const ssize_t got = ::read(errPipe[0], chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
          continue;
        }
        if (got <= 0) {
          break;
        }
        // A program writing millions of short lines would wake this reader
        // once a line, which costs more than the program's own work: after
        // a read that did not fill the chunk, the lines gather for a while.
        if (static_cast<std::size_t>(got) < chunk.size()) {
          ::usleep(2000);
        }
        const std::string_view piece(chunk.data(), static_cast<std::size_t>(got));
        // Lines are counted before older text is cut off, so errLines covers the whole stream, not
        // just the tail kept.
        measured.errLines += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
        measured.run.err.append(piece);
        // Cutting only beyond twice the tail saves moving the text at each read. With errTail 100,
        // 180 bytes stay as they are and 250 are cut to the last 100; the cut after the wait
        // removes what is left over.
        if (measured.run.err.size() > 2 * errTail) {
          measured.run.err.erase(0, measured.run.err.size() - errTail);
        }
      }
    }
    ::close(errPipe[0]);
  }
  // rc tells only whether the peak runner started. A program that the runner cannot execute shows
  // as exit status 127 instead.
  if (rc != 0) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  int status = 0;
  // The wait comes after the pipe is drained, as a child blocked on a full pipe would not end. A
  // signal arriving here only restarts the wait.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
    }
  }
  // The runner ends the way its program did, so its status stands for the program's, with -1 for a
  // death by signal.
  measured.run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  measured.run.out = readFile(outFile);
  if (tailOnly) {
    if (measured.run.err.size() > errTail) {
      measured.run.err.erase(0, measured.run.err.size() - errTail);
    }
  } else {
    measured.run.err = readFile(errFile);
    measured.errLines =
        static_cast<std::size_t>(std::count(measured.run.err.begin(), measured.run.err.end(), '\n'));
  }
  const std::string peak = readFile(peakFile);
  // Without a figure there is nothing to return, so the start of the standard error goes into the
  // exception to show why.
  if (peak.empty()) {
    throw std::runtime_error("no peak memory measured for " + argv[0] + ": " + measured.run.err.substr(0, 300));
  }
  measured.peakKiB = std::stol(peak);
  return measured;
}

namespace {

// The binary's path becomes argv[0], which runProgram also uses as the file to start.
ProgramRun runWith(const std::string& binary, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, env);
}

}  // namespace

ProgramRun runVirove(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  return runWith(VIROVE_BIN, args, env);
}

ProgramRun runDriver(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  return runWith(VIROVE_ADAPTER, args, env);
}

ProgramRun runViroveDarwin(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  return runWith(VIROVE_DARWIN_BIN, args, env);
}

ProgramRun runVirovePackaged(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env) {
  return runWith(VIROVE_PACKAGED_BIN, args, env);
}

// A final newline adds no empty last line, but empty lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b", and an empty text gives nothing.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

namespace {

// Undoes the quoting of a log value. Text without an opening quote comes back unchanged; otherwise
// the last character is taken as the closing quote and dropped.
std::string unquote(const std::string& value) {
  if (value.size() < 2 || value.front() != '"') {
    return value;
  }
  std::string out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // The second condition makes sure the escaped character lies before the closing quote; a
    // backslash right in front of that quote is copied as it is.
    if (value[i] == '\\' && i + 2 < value.size()) {
      const char next = value[++i];
      switch (next) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'x':
        case 'u':
        case 'U': {
          // \xNN is one byte; \uNNNN and \UNNNNNNNN a code point in UTF-8.
          const std::size_t digits = next == 'x' ? 2 : next == 'u' ? 4 : 8;
          const unsigned long cp = std::stoul(value.substr(i + 1, digits), nullptr, 16);
          i += digits;
          if (next == 'x') {
            // The byte is added raw, since it may be one part of a longer sequence or not valid
            // UTF-8 at all.
            out += static_cast<char>(cp);
          } else {
            appendUtf8(out, static_cast<char32_t>(cp));
          }
          break;
        }
        default:
          out += next;
      }
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

// Picks the messages out of a program's standard error, in order, skipping lines that do not start
// with time= or have no msg field. Everything after the first " msg=" (5 characters) up to the
// line's end is taken as the message.
std::vector<std::string> logMessages(const std::string& err) {
  std::vector<std::string> out;
  for (const std::string& line : lines(err)) {
    const std::size_t msg = line.find(" msg=");
    if (line.rfind("time=", 0) == 0 && msg != std::string::npos) {
      out.push_back(unquote(line.substr(msg + 5)));
    }
  }
  return out;
}

// Encodes a lavfi source to an H.264 file and throws with ffmpeg's own error text on failure.
// `extra` lands right after the first input, so it can add further inputs as well as output
// options; -t follows the inputs and so limits the output's length. An existing file is
// overwritten.
void makeVideo(const std::string& path, double seconds, const std::vector<std::string>& extra,
               const std::string& source) {
  std::vector<std::string> argv{"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", source};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const std::vector<std::string> encode{
      "-t", std::to_string(seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast"};
  argv.insert(argv.end(), encode.begin(), encode.end());
  argv.push_back("-y");
  argv.push_back(path);
  const ProgramRun run = runProgram(argv);
  if (run.exitStatus != 0) {
    throw std::runtime_error("ffmpeg could not make " + path + ": " + run.err);
  }
}

std::string fakePath(const std::string& name) { return std::string(VIROVE_FAKES_DIR) + "/" + name; }

std::string corpusPath(const std::string& name) { return std::string(VIROVE_CORPUS_DIR) + "/" + name; }

std::optional<User> nobody() {
  const passwd* entry = ::getpwnam("nobody");
  // An account with uid 0 would have root's rights, so it counts as no such user.
  if (entry == nullptr || entry->pw_uid == 0) {
    return std::nullopt;
  }
  // The ids are copied out because a later getpwnam call may overwrite the entry.
  return User{entry->pw_uid, entry->pw_gid};
}

}  // namespace virove::testing
