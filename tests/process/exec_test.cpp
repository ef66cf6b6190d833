/*
 * Runs small shell scripts and system tools as real child processes through exec and checks the
 * result, which holds either the tool's standard output or an error with message, brief, command,
 * tool, kind and status. The fixture writes the scripts into a temporary directory and reads back
 * the logged command line from a recording console. PATH and the working directory belong to the
 * whole test process, so the tests that change them put them back before they end. Other tests
 * look at what a run leaves in this process and at how it copes with large output.
 */
#include "process/exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "test_support/recording_console.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::TempDir;

// Counts the entries of /proc/self/fd. The iterator's own descriptor for that directory is in the
// count, so the number is only good for comparing two calls.
int openDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Sets PATH for the duration of a test.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    const char* old = std::getenv("PATH");
    had_ = old != nullptr;
    if (had_) {
      // Copied before setenv runs, since the pointer from getenv may stop being valid once the
      // variable changes.
      old_ = old;
    }
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (had_) {
      ::setenv("PATH", old_.c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  // Tells an unset PATH from an empty one, so that the destructor unsets the variable instead of
  // leaving it empty.
  bool had_ = false;
  std::string old_;
};

class ExecTest : public ::testing::Test {
 protected:
  // Writes an executable script and returns its path, ready to be the first argument of exec.
  std::string script(const std::string& name, const std::string& body) {
    return dir.write(name, "#!/bin/sh\n" + body, true);
  }
  TempDir dir;
  testing::RecordingConsole console;
};

TEST_F(ExecTest, SuccessReturnsStandardOutputAndIgnoresStandardError) {
  const std::string tool = script("ok", "printf 'out\\n'; printf 'noise' >&2; exit 0\n");
  const auto result = exec({tool, "x"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "out\n");
}

TEST_F(ExecTest, FailureTextsMatchCharacterForCharacter) {
  const std::string quiet = script("quiet", "printf 'partial output'; exit 1\n");
  // The message must keep both lines with their carriage return and line feeds, while the brief
  // takes just the last line, without its line end, and adds the script's file name and status.
  const std::string chatty = script("chatty", "printf 'line one\\r\\nline two\\n' >&2; exit 3\n");
  const std::string killed = script("killed", "kill -KILL $$\n");
  const std::string terminated = script("terminated", "kill -TERM $$\n");
  const std::string notExecutable = dir.write("plain", "#!/bin/sh\nexit 0\n", false);
  const std::string missing = dir.file("missing");
  const struct {
    std::vector<std::string> args;
    std::string expected;
    // A file that exists but can't be started keeps this default; ToolMissing is expected only
    // where no such file or no match in PATH was found.
    ErrorKind kind = ErrorKind::ToolFailed;
    std::string brief = {};  // when checked
  } cases[] = {
      {{quiet, "-v", "quiet", "/clips/a b.mov"},
       "exec failed: running " + quiet + " -v quiet /clips/a b.mov failed with stderr : exit status 1",
       ErrorKind::ToolFailed, "quiet, exit status 1"},
      {{chatty},
       "exec failed: running " + chatty + " failed with stderr line one\r\nline two\n: exit status 3",
       ErrorKind::ToolFailed, "line two (chatty, exit status 3)"},
      {{killed}, "exec failed: running " + killed + " failed with stderr : signal: killed", ErrorKind::ToolFailed,
       "killed, signal: killed"},
      {{terminated}, "exec failed: running " + terminated + " failed with stderr : signal: terminated"},
      {{missing, "a"},
       "exec failed: running " + missing + " a failed with stderr : start " + missing +
           ": no such file or directory",
       ErrorKind::ToolMissing},
      {{notExecutable},
       "exec failed: running " + notExecutable + " failed with stderr : start " + notExecutable +
           ": permission denied"},
      {{dir.path()},
       "exec failed: running " + dir.path() + " failed with stderr : start " + dir.path() +
           ": permission denied"},
      {{"virove-no-such-program", "x"},
       "exec failed: running virove-no-such-program x failed with stderr : start "
       "virove-no-such-program: executable file not found in $PATH",
       ErrorKind::ToolMissing},
  };
  for (const auto& c : cases) {
    const auto result = exec(c.args);
    // Leaves the test on an unexpected success, because error() may not be read from a result that
    // holds a value.
    ASSERT_FALSE(result.has_value()) << c.expected;
    EXPECT_EQ(result.error().message, c.expected);
    EXPECT_EQ(result.error().kind, c.kind) << c.expected;
    EXPECT_EQ(result.error().tool, c.args[0]) << c.expected;
    EXPECT_FALSE(result.has_value()) << "no output on failure";
    // The parts a terminal shows apart.
    std::string command = c.args[0];
    // Joined with single spaces and no quoting, so "/clips/a b.mov" reads like two arguments; the
    // text is for display and can't be split back into the list.
    for (std::size_t i = 1; i < c.args.size(); ++i) {
      command += " " + c.args[i];
    }
    EXPECT_EQ(result.error().command, command) << c.expected;
    if (!c.brief.empty()) {
      EXPECT_EQ(result.error().brief, c.brief) << c.expected;
    }
  }
}

// How a failed tool ended, as a value: its exit status, or 128 + the signal
// that ended it; 0 when it never started.
TEST_F(ExecTest, FailureKeepsHowTheToolEnded) {
  // With SIGKILL as 9 and SIGTERM as 15, the two signal cases expect 137 and 143.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{script("one", "exit 1\n")}, 1},
      {{script("three", "echo no >&2; exit 3\n")}, 3},
      {{script("killed", "kill -KILL $$\n")}, 128 + SIGKILL},
      {{script("terminated", "kill -TERM $$\n")}, 128 + SIGTERM},
      {{dir.file("missing")}, 0},
  };
  for (const auto& c : cases) {
    const auto result = exec(c.args);
    ASSERT_FALSE(result.has_value()) << c.args[0];
    EXPECT_EQ(result.error().status, c.status) << c.args[0];
  }
}

TEST_F(ExecTest, ArgumentsArriveVerbatimWithoutAShell) {
  // Ends each argument with a NUL byte, because one of them contains a line break and another is
  // empty; a newline as separator would blur both.
  const std::string tool = script("args", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done\n");
  const std::vector<std::string> tricky{"with space",  "'single'", "\"double\"", "$(touch pwned)", "a;b",
                                        "line\nbreak", "",         "*",          "`id`",           "-vf"};
  std::vector<std::string> args{tool};
  args.insert(args.end(), tricky.begin(), tricky.end());
  const auto result = exec(args);
  ASSERT_TRUE(result.has_value());
  const std::vector<std::string> received = testing::splitNulTerminated(*result);
  EXPECT_EQ(received, tricky);
  // A relative path, so this looks in the test's working directory, where a shell expanding
  // $(touch pwned) would have created the file.
  EXPECT_FALSE(testing::fileExists("pwned"));
}

TEST_F(ExecTest, BareNameIsFoundThroughPathAndLoggedResolved) {
  TempDir first;
  TempDir second;
  std::filesystem::create_directory(first.file("tool"));            // a directory: skipped
  second.write("tool", "#!/bin/sh\necho not executable\n", false);  // no execute bit: skipped
  TempDir third;
  // Uses shell builtins only, as PATH holds nothing but the three temporary directories by then.
  // Exit status 2 shows that this script ran, and its error still names the tool as it was called,
  // not as it was resolved.
  third.write("tool", "#!/bin/sh\necho found\nexit 2\n", true);
  ScopedPath path(first.path() + ":" + second.path() + ":" + third.path());
  const auto result = exec({"tool", "arg"});
  const std::string log = console.takeErr();
  EXPECT_NE(log.find("exec command :" + third.file("tool") + " arg"), std::string::npos) << log;
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "exec failed: running tool arg failed with stderr : exit status 2");
}

TEST_F(ExecTest, EmptyPathEntryMeansTheWorkingDirectory) {
  script("here-tool", "echo here\n");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Splits into "/nonexistent-dir" and two empty entries, so the script can be found only through
  // an empty one.
  ScopedPath path("/nonexistent-dir::");
  const auto result = exec({"here-tool"});
  // Restored before the assertion, which returns on failure and would otherwise leave later tests
  // in this test's temporary directory.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(*result, "here\n");
}

TEST_F(ExecTest, LogLineShowsArgsWhenLookupFails) {
  ScopedPath path(dir.path());
  const auto result = exec({"absent", "a b"});
  const std::string log = console.takeErr();
  EXPECT_NE(log.find("exec command :absent a b"), std::string::npos) << log;
  EXPECT_FALSE(result.has_value());
}

TEST_F(ExecTest, ChildSeesNullInputAndOnlyStandardDescriptors) {
  // A descriptor this process holds without close-on-exec, as a library or
  // a parent may leave one, must not reach the child either.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  // dup2 clears close-on-exec on the copy, whatever the flag on the source. If 40 reached the
  // child, it would appear as an extra line in the listing below.
  ASSERT_EQ(::dup2(leaky, 40), 40);
  ASSERT_EQ(::fcntl(40, F_GETFD) & FD_CLOEXEC, 0);
  const auto result = exec({"/bin/sh", "-c", "readlink /proc/self/fd/0; ls /proc/self/fd"});
  ::close(40);
  ::close(leaky);
  ASSERT_TRUE(result.has_value());
  // ls itself holds one descriptor open for reading the directory.
  EXPECT_EQ(*result, "/dev/null\n0\n1\n2\n3\n");
}

TEST_F(ExecTest, LeavesNoDescriptorOrZombieBehind) {
  const std::string failing = script("fail", "echo err >&2; exit 1\n");
  const int before = openDescriptorCount();
  // Covers a failing run, a successful one and one that never starts; over twenty rounds even one
  // descriptor lost per round would shift the count by twenty.
  for (int i = 0; i < 20; ++i) {
    (void)exec({failing});
    (void)exec({"/bin/true"});
    (void)exec({dir.file("missing")});
  }
  EXPECT_EQ(openDescriptorCount(), before);
  errno = 0;
  // With WNOHANG this gives 0 for a child still running and a process id for a zombie; -1 with
  // ECHILD means that no child is left.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ExecTest, HugeOutputOnBothStreamsDoesNotStall) {
  // 100 MB to standard error first: a runner that read standard output alone
  // would never see the child finish. Standard output then brings the most
  // a run takes (8 MiB), whole.
  const std::string tool =
      script("flood", "head -c 104857600 /dev/zero >&2; head -c 8388608 /dev/zero; exit 0\n");
  const auto result = exec({tool});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->size(), 8388608u);

  // tr turns the NUL bytes into letters, and the 3,000,000 bytes have no line end, so the status
  // text must follow the last "e" directly, with nothing cut from the message.
  const std::string failing = script("flood-fail", "head -c 3000000 /dev/zero | tr '\\0' e >&2; exit 4\n");
  const auto failed = exec({failing});
  ASSERT_FALSE(failed.has_value());
  const std::string prefix = "exec failed: running " + failing + " failed with stderr ";
  EXPECT_EQ(failed.error().message, prefix + std::string(3000000, 'e') + ": exit status 4");
}

}  // namespace
}  // namespace virove
