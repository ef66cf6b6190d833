// The host-specific calls behind the port layer, whichever implementation the
// build chose (the portable fallbacks in a VIROVE_PORTABLE_FALLBACKS build).
#include "port/port.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "media/child_process.h"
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
                                                   "(fork\\+PR_SET_PDEATHSIG|posix_spawn)")))
      << summary;
  EXPECT_EQ(summary.ends_with(", fork+PR_SET_PDEATHSIG"), port::childDiesWithParent()) << summary;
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
