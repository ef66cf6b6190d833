// The host-specific calls behind the port layer, whichever implementation the
// build chose (the portable fallbacks in a VIROVE_PORTABLE_FALLBACKS build).
#include "port/port.h"

#include <fcntl.h>
#include <signal.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "process/child_process.h"
#include "support/system_error.h"
#include "test_support/locale.h"

namespace virove {
namespace {

TEST(Port, ReportsWhichImplementationsItUses) {
  const std::string summary = port::implementationSummary();
  ::testing::Test::RecordProperty("port", summary);
  std::printf("port layer: %s\n", summary.c_str());
  // One implementation named for each of the five calls, in a fixed order;
  // the way children start agrees with whether they die with their parent.
  EXPECT_TRUE(std::regex_match(summary, std::regex("(pipe2|pipe\\+fcntl), "
                                                   "(addclosefrom_np|POSIX_SPAWN_CLOEXEC_DEFAULT|addclose per open descriptor), "
                                                   "(strerrordesc_np|strerror), (strtod_l|uselocale\\+strtod), "
                                                   "(clone\\(CLONE_VM\\|CLONE_VFORK\\)\\+PR_SET_PDEATHSIG|posix_spawn)")))
      << summary;
  EXPECT_EQ(summary.ends_with("+PR_SET_PDEATHSIG"), port::childDiesWithParent()) << summary;
}

TEST(Port, PipeEndsAreClosedOnExec) {
  int fds[2] = {-1, -1};
  ASSERT_EQ(port::makeCloexecPipe(fds), 0);
  EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(fds[1], F_GETFD) & FD_CLOEXEC, 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(Port, ChildInheritsNoDescriptorEvenWithoutCloseOnExec) {
  // Opened the way a library might, without O_CLOEXEC, and placed well above
  // the standard three.
  const int plain = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(plain, 0);
  const int high = ::fcntl(plain, F_DUPFD, 200);
  ASSERT_GE(high, 200);
  const ChildRun run = runChild("/bin/sh", {"sh", "-c", "ls /proc/self/fd"});
  ::close(plain);
  ::close(high);
  ASSERT_EQ(run.failure, "");
  // ls holds one descriptor of its own for the directory.
  EXPECT_EQ(run.out, "0\n1\n2\n3\n");
}

extern "C" void ignoreSignal(int) {}

// The value of a "Name:\tvalue" line of /proc/<pid>/status.
std::string statusField(const std::string& status, const std::string& name) {
  const std::size_t at = status.find("\n" + name + ":\t");
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t from = at + name.size() + 3;
  return status.substr(from, status.find('\n', from) - from);
}

TEST(Port, ChildStartsWithDefaultSignalsNoMaskAndAGroupOfItsOwn) {
#ifndef __linux__
  GTEST_SKIP() << "reads /proc";
#else
  // This process ignores one signal, catches another and blocks a third:
  // none of it reaches the program.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction catcher {};
  catcher.sa_handler = ignoreSignal;
  struct sigaction oldUsr1 {};
  struct sigaction oldUsr2 {};
  ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &oldUsr1), 0);
  ASSERT_EQ(::sigaction(SIGUSR2, &catcher, &oldUsr2), 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGWINCH);
  sigset_t oldMask;
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, &blocked, &oldMask), 0);
  const ChildRun status = runChild("/bin/cat", {"cat", "/proc/self/status"});
  const ChildRun stat = runChild("/bin/cat", {"cat", "/proc/self/stat"});
  ::sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGUSR1, &oldUsr1, nullptr);
  ::sigaction(SIGUSR2, &oldUsr2, nullptr);
  ASSERT_EQ(status.failure, "");
  const auto has = [&status](const std::string& field, int signal) {
    return (std::stoull(statusField(status.out, field), nullptr, 16) >> (signal - 1)) & 1;
  };
  EXPECT_FALSE(has("SigIgn", SIGUSR1)) << status.out;
  EXPECT_FALSE(has("SigCgt", SIGUSR2)) << status.out;
  EXPECT_FALSE(has("SigBlk", SIGWINCH)) << status.out;
  EXPECT_EQ(statusField(status.out, "SigBlk"), "0000000000000000") << status.out;
  if (port::childDiesWithParent()) {
    // Started by the port layer's own clone: nothing at all is ignored (glibc's
    // posix_spawn leaves its two internal signals ignored).
    EXPECT_EQ(statusField(status.out, "SigIgn"), "0000000000000000") << status.out;
  }
  // pid (comm) state ppid pgrp: the program leads its own process group.
  ASSERT_EQ(stat.failure, "");
  std::istringstream fields(stat.out);
  std::string pid;
  std::string name;
  std::string state;
  std::string parent;
  std::string group;
  fields >> pid >> name >> state >> parent >> group;
  EXPECT_EQ(group, pid) << stat.out;
  EXPECT_EQ(parent, std::to_string(::getpid())) << stat.out;
#endif
}

TEST(Port, ErrnoTextsAreTheSameWordsEverywhere) {
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {ENOENT, "no such file or directory"}, {EACCES, "permission denied"},
      {ENXIO, "no such device or address"},  {EILSEQ, "invalid or incomplete multibyte or wide character"},
      {ECHILD, "no child processes"},        {ENOMEM, "cannot allocate memory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeErrno(c.number), c.text);
  }
  // Numbers outside the table come from the C library, first letter lowered.
  const std::string library = port::libraryErrnoText(ENOTEMPTY);
  ASSERT_FALSE(library.empty());
  EXPECT_EQ(describeErrno(ENOTEMPTY),
            std::string(1, static_cast<char>(std::tolower(library[0]))) + library.substr(1));
}

TEST(Port, NumbersReadTheSameUnderACommaLocale) {
  testing::ScopedCommaLocale comma;
  ASSERT_TRUE(comma.active()) << comma.problem();
  // The process's own strtod now wants a comma...
  char* end = nullptr;
  const char* text = "12.5";
  (void)std::strtod(text, &end);
  EXPECT_EQ(end, text + 2) << "the locale was not in effect";
  // ...the port's does not.
  EXPECT_EQ(port::strtodClassic(text, &end), 12.5);
  EXPECT_EQ(end, text + 4);
  const char* withComma = "12,5";
  EXPECT_EQ(port::strtodClassic(withComma, &end), 12.0);
  EXPECT_EQ(end, withComma + 2);
}

TEST(Port, AProcessHasEndedOnceItExitsEvenBeforeItIsWaitedFor) {
  EXPECT_FALSE(port::processHasEnded(::getpid()));
  EXPECT_FALSE(port::processHasEnded(1)) << "init runs, under another user or not";

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_FALSE(port::processHasEnded(child));
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  // Killed, not yet waited for: a zombie until the wait below.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(port::processHasEnded(child), port::zombiesCountAsEnded());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(port::processHasEnded(child));
}

}  // namespace
}  // namespace virove
