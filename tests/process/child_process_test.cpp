// The child-process layer run in-process against real children: signals
// relayed from this (test) process, waiting failures, NUL bytes, the standard
// error observer, and a failing poll.
#include "process/child_process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "process/interrupt_relay.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::TempDir;

// Whether the process is gone (or left only as a zombie nobody has reaped
// yet), waiting up to a few seconds for it to go.
bool processGone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
      return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField;
    std::string name;
    std::string state;
    if (stat >> pidField >> name >> state && state == "Z") {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ChildProcessTest : public ::testing::Test {
 protected:
  ChildRun runScript(const std::string& body, const ChildOptions& options = {}) {
    const std::string path = dir.write("script-" + std::to_string(++count), "#!/bin/bash\n" + body, true);
    return runChild(path, {path}, options);
  }

  TempDir dir;
  int count = 0;
};

// Waits half a second in steps that a trapped signal can cut short, so that a
// second delivery of the same signal would be counted too.
const std::string kCountingWindow =
    "for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.05 & wait $!; done\n"
    "echo \"count $n\"\n";

TEST_F(ChildProcessTest, RelayedSignalReachesTheChildOnceAndIsReported) {
  for (const auto& [signal, name] :
       {std::pair{SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}, {SIGQUIT, "QUIT"}}) {
    struct sigaction before {};
    ::sigaction(signal, nullptr, &before);
    const ChildRun run = runScript(std::string("n=0\ntrap 'n=$((n+1))' ") + name + "\nkill -" + name +
                                   " $PPID\n" + kCountingWindow);
    EXPECT_EQ(run.failure, "") << name;
    EXPECT_EQ(run.interruptSignal, signal) << name;
    EXPECT_FALSE(run.killedAfterGrace) << name;
    EXPECT_EQ(run.out, "count 1\n") << name;
    ASSERT_TRUE(WIFEXITED(run.waitStatus)) << name;
    EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0) << name;
    // Outside the run the earlier disposition is back.
    struct sigaction after {};
    ::sigaction(signal, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << name;
  }
}

TEST_F(ChildProcessTest, RepeatedSignalsChangeNothingBeyondTheFirst) {
  // The first signal is passed on; the repeats (the same one again, a Ctrl-C
  // pressed twice, a TERM sent to the process and again to its group, any mix
  // of the three) neither reach the child nor cut its grace short.
  ChildOptions options;
  options.killGrace = std::chrono::seconds(30);
  const ChildRun run = runScript(
      "n=0\ntrap 'n=$((n+1))' INT TERM HUP\n"
      // The repeats go once the first has come back through the relay.
      "kill -TERM $PPID\nwhile [ $n = 0 ]; do sleep 0.01 & wait $!; done\n"
      "kill -TERM $PPID\nkill -INT $PPID\nkill -HUP $PPID\nkill -TERM $PPID\n" +
          kCountingWindow,
      options);
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.interruptSignal, SIGTERM);
  EXPECT_FALSE(run.killedAfterGrace);
  EXPECT_EQ(run.out, "count 1\n");
  ASSERT_TRUE(WIFEXITED(run.waitStatus)) << "the child did not end by itself";
  EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0);
}

TEST_F(ChildProcessTest, ChildThatIgnoresTheSignalIsKilledAfterTheGracePeriod) {
  ChildOptions options;
  options.killGrace = std::chrono::milliseconds(200);
  const auto started = std::chrono::steady_clock::now();
  const ChildRun run = runScript("trap '' TERM\nsleep 30 &\necho $!\nkill -TERM $PPID\nwait\n", options);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.interruptSignal, SIGTERM);
  EXPECT_TRUE(run.killedAfterGrace);
  ASSERT_TRUE(WIFSIGNALED(run.waitStatus));
  EXPECT_EQ(WTERMSIG(run.waitStatus), SIGKILL);
  EXPECT_LT(took, std::chrono::seconds(20));
  // The grandchild, which ignored the signal too, went with its group.
  EXPECT_TRUE(processGone(std::stoi(run.out)));
}

TEST_F(ChildProcessTest, GrandchildHoldingThePipesDoesNotKeepAnInterruptedRunAlive) {
  ChildOptions options;
  options.killGrace = std::chrono::seconds(10);
  const auto started = std::chrono::steady_clock::now();
  // The shell ends on SIGTERM at once; the sleep ignores it and keeps both
  // pipes open.
  const ChildRun run =
      runScript("(trap '' TERM; exec sleep 30) &\necho $!\nkill -TERM $PPID\nwait\n", options);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.interruptSignal, SIGTERM);
  ASSERT_TRUE(WIFSIGNALED(run.waitStatus));
  EXPECT_EQ(WTERMSIG(run.waitStatus), SIGTERM);
  EXPECT_LT(took, std::chrono::seconds(8)) << "waited for the grandchild";
  EXPECT_TRUE(processGone(std::stoi(run.out)));
}

TEST_F(ChildProcessTest, ABackgroundProcessHoldingThePipesDoesNotKeepTheRunAlive) {
  // The tool ends while a process it started in the background still holds
  // both pipes: what reaches the pipes within the grace is read, then the
  // tool's group is killed, and the run has the tool's own status. A holder
  // in a session of its own, out of the group's reach, is left to itself.
  const struct {
    std::string name;
    std::string body;
    std::chrono::milliseconds pipeGrace;
    std::string out;
    bool holderGoes;
  } cases[] = {
      {"holder sleeps", "sleep 30 &\necho $!\nexit 3\n", std::chrono::milliseconds(300), "", true},
      {"holder writes late, then ends", "(sleep 0.2; echo late) &\necho $!\nexit 3\n",
       std::chrono::seconds(30), "late\n", true},
      {"holder in its own session", "setsid sleep 30 &\necho $!\nexit 3\n",
       std::chrono::milliseconds(300), "", false},
  };
  for (const auto& c : cases) {
    ChildOptions options;
    options.pipeGrace = c.pipeGrace;
    const auto started = std::chrono::steady_clock::now();
    const ChildRun run = runScript(c.body, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.failure, "") << c.name;
    ASSERT_TRUE(WIFEXITED(run.waitStatus)) << c.name;
    EXPECT_EQ(WEXITSTATUS(run.waitStatus), 3) << c.name;
    EXPECT_LT(took, std::chrono::seconds(20)) << c.name << ": waited for the holder";
    const std::size_t lineEnd = run.out.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << c.name;
    const pid_t holder = std::stoi(run.out.substr(0, lineEnd));
    EXPECT_EQ(run.out.substr(lineEnd + 1), c.out) << c.name;
    if (c.holderGoes) {
      EXPECT_TRUE(processGone(holder)) << c.name;
    } else {
      EXPECT_EQ(::kill(holder, 0), 0) << c.name;
    }
    ::kill(holder, SIGKILL);
  }
}

TEST_F(ChildProcessTest, StoppedChildStillEndsOnTheRelayedSignal) {
  ChildOptions options;
  options.killGrace = std::chrono::seconds(30);
  const ChildRun run = runScript("kill -TERM $PPID\nkill -STOP $$\nsleep 30\n", options);
  EXPECT_EQ(run.interruptSignal, SIGTERM);
  EXPECT_FALSE(run.killedAfterGrace);
  ASSERT_TRUE(WIFSIGNALED(run.waitStatus));
  EXPECT_EQ(WTERMSIG(run.waitStatus), SIGTERM);
}

TEST_F(ChildProcessTest, IgnoredSignalStaysIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGHUP, &ignore, &previous);
  const ChildRun run = runScript("n=0\ntrap 'n=$((n+1))' HUP\nkill -HUP $PPID\n" + kCountingWindow);
  struct sigaction after {};
  ::sigaction(SIGHUP, &previous, &after);
  EXPECT_EQ(run.interruptSignal, 0);
  EXPECT_EQ(run.out, "count 0\n");
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// A process-wide relay lasts as long as the process, so it is tried in a
// child of this test, which reports by its exit status: a signal that comes
// while no child runs is kept (the process goes on), and the next child run
// passes it on as soon as the child has started.
TEST_F(ChildProcessTest, ASignalBetweenRunsIsKeptAndPassedToTheNextChild) {
  const std::string script =
      dir.write("waits", "#!/bin/bash\ntrap 'exit 3' TERM\nsleep 10 & wait $!\n", true);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 0;
    if (!InterruptRelay::relayForProcess()) {
      code = 10;
    } else if (::raise(SIGTERM) != 0 || InterruptRelay::firstInterrupt() != SIGTERM) {
      code = 11;
    } else {
      const ChildRun run = runChild(script, {script});
      // Ended by the signal, before or after its trap was set.
      const bool ended = (WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == SIGTERM) ||
                         (WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 3);
      if (run.interruptSignal != SIGTERM || !ended) {
        code = 12;
      } else if (::raise(SIGINT) != 0 || InterruptRelay::firstInterrupt() != SIGTERM) {
        code = 13;  // the first signal stays the one that counts
      }
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ChildProcessTest, WaitFailureIsAFailureOfTheRun) {
  // With SIGCHLD ignored the system reaps the child itself and waiting for it
  // fails; that must not read as exit status 0.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGCHLD, &ignore, &previous);
  const ChildRun run = runScript("echo out\nexit 3\n");
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(run.failure, "wait: no child processes");
  EXPECT_EQ(run.out, "out\n");
}

TEST_F(ChildProcessTest, NulByteFailsTheRunBeforeAnythingStarts) {
  const std::string marker = dir.file("ran");
  const std::string tool = dir.write("touch-marker", "#!/bin/sh\ntouch '" + marker + "'\n", true);
  using namespace std::string_literals;
  const struct {
    std::string program;
    std::vector<std::string> argv;
    std::string failure;
  } cases[] = {
      {tool, {tool, "in.mp4\0-evil.mp4"s}, "start " + tool + ": argument 1 contains a NUL byte"},
      {tool, {tool, "-vf", "r=30/1\0junk"s, "x"}, "start " + tool + ": argument 2 contains a NUL byte"},
      {tool, {tool + "\0x"s}, "start " + tool + ": argument 0 contains a NUL byte"},
      {tool + "\0x"s, {tool}, "start " + tool + "\0x"s + ": the program path contains a NUL byte"},
  };
  for (const auto& c : cases) {
    const ChildRun run = runChild(c.program, c.argv);
    EXPECT_EQ(run.failure, c.failure);
    EXPECT_EQ(run.startErrno, EINVAL);
    EXPECT_FALSE(testing::fileExists(marker)) << c.failure;
  }
  const std::vector<std::string> environment{"A=1", "B=x\0y"s};
  ChildOptions options;
  options.environment = &environment;
  EXPECT_EQ(runChild(tool, {tool}, options).failure,
            "start " + tool + ": an environment entry contains a NUL byte");
  EXPECT_FALSE(testing::fileExists(marker));
}

TEST_F(ChildProcessTest, ObserverSeesStandardErrorWhileTheChildRuns) {
  const std::string flag = dir.file("seen");
  std::string observed;
  ChildOptions options;
  options.onStderr = [&](std::string_view piece) {
    observed.append(piece);
    if (observed.find("first") != std::string::npos) {
      std::ofstream(flag).put('x');
    }
  };
  // The child goes on only once the observer has seen its first piece.
  const ChildRun run = runScript("printf first >&2\nfor i in $(seq 500); do [ -e '" + flag +
                                     "' ] && break; sleep 0.01; done\n[ -e '" + flag +
                                     "' ] || exit 9\nprintf second >&2\necho out\n",
                                 options);
  ASSERT_EQ(run.failure, "");
  ASSERT_TRUE(WIFEXITED(run.waitStatus));
  EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0) << "the observer saw nothing before the child ended";
  EXPECT_EQ(observed, "firstsecond");
  EXPECT_EQ(run.err, "firstsecond") << "still captured";
  EXPECT_EQ(run.out, "out\n");
}

TEST_F(ChildProcessTest, StandardOutputPastTheLimitFailsTheRunAndStandardErrorKeepsItsEnd) {
  ChildOptions options;
  options.outputLimit = std::size_t{1} << 20;
  options.errorKept = std::size_t{256} << 10;
  std::size_t observed = 0;
  options.onStderr = [&](std::string_view piece) { observed += piece.size(); };
  // Endless standard output: the run fails at the limit, the tool goes.
  const ChildRun flood = runScript("echo $$ >&2\nexec cat /dev/zero\n", options);
  EXPECT_EQ(flood.failure, "standard output over the limit (1 MiB)");
  EXPECT_EQ(flood.out, "");
  EXPECT_TRUE(processGone(std::stoi(flood.err)));

  // Just the limit is still a run like any other.
  const ChildRun full = runScript("head -c 1048576 /dev/zero\n", options);
  EXPECT_EQ(full.failure, "");
  EXPECT_EQ(full.out.size(), std::size_t{1} << 20);

  // 8 MiB of standard error: the observer sees all of it, the run keeps the
  // end, cause included.
  observed = 0;
  const ChildRun chatty = runScript(
      "for i in $(seq 8); do head -c 1048575 /dev/zero | tr '\\0' e; echo; done >&2\necho 'the cause' >&2\nexit 4\n",
      options);
  EXPECT_EQ(chatty.failure, "");
  EXPECT_EQ(observed, (std::size_t{8} << 20) + 10);
  EXPECT_LE(chatty.err.size(), (std::size_t{256} << 10) * 2);
  EXPECT_TRUE(chatty.err.starts_with("[")) << chatty.err.substr(0, 80);
  EXPECT_NE(chatty.err.find(" earlier bytes left out]\neeee"), std::string::npos) << chatty.err.substr(0, 80);
  EXPECT_TRUE(chatty.err.ends_with("eeee\nthe cause\n"));
  ASSERT_TRUE(WIFEXITED(chatty.waitStatus));
  EXPECT_EQ(WEXITSTATUS(chatty.waitStatus), 4);
}

TEST_F(ChildProcessTest, RunningOutOfMemoryWhileCollectingFailsTheRun) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__linux__)
  GTEST_SKIP() << "needs an address-space limit close to what is mapped (/proc/self/statm)";
#else
  // With no limit of standard output, a child writing without end fills what
  // address space is left: the run fails with an error, not an abort.
  const auto runOutOfRoom = [] {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t room = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{32} << 20);
    const rlimit limit{room, room};
    ::setrlimit(RLIMIT_AS, &limit);
    ChildOptions options;
    options.outputLimit = std::numeric_limits<std::size_t>::max();
    const ChildRun run = runChild("/bin/cat", {"cat", "/dev/zero"}, options);
    std::_Exit(run.failure == "reading output: cannot allocate memory" && run.out.empty() ? 0 : 1);
  };
  EXPECT_EXIT(runOutOfRoom(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(ChildProcessTest, PollFailureEndsTheRunWithAnErrorAndLeavesNoChild) {
  // poll fails with EINVAL when asked about more descriptors than the limit
  // allows; the limit is lowered once the run is under way.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  ChildOptions options;
  options.onStderr = [&](std::string_view) {
    rlimit low = saved;
    low.rlim_cur = 2;
    ::setrlimit(RLIMIT_NOFILE, &low);
  };
  const auto started = std::chrono::steady_clock::now();
  const ChildRun run = runScript("echo $$\nprintf x >&2\nexec sleep 30\n", options);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(run.failure, "poll: invalid argument");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child was left behind";
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace virove
