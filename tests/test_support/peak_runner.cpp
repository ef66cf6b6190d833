// Runs a program, writes the peak resident memory of its largest process (in
// KiB, as wait4 reports it) to a file, and ends as the program ended.
//
//   virove_peak_runner REPORT PROGRAM [ARGUMENT...]
//
// A program a test starts itself would count the test's memory in its peak:
// at exec Linux keeps the high-water mark of the memory the process leaves,
// and a process spawned by the test leaves the test's (tens of MiB in a
// sanitized test program). Forked from this small program instead, the
// program's count starts at this one's few hundred KiB. Built without the
// sanitizers for that reason.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: virove_peak_runner REPORT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const pid_t runner = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::fprintf(stderr, "virove_peak_runner: fork: %s\n", std::strerror(errno));
    return 125;
  }
  if (pid == 0) {
    // Gone with the runner, whatever ends it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != runner) {
      _exit(125);
    }
    ::execv(argv[2], argv + 2);
    std::fprintf(stderr, "virove_peak_runner: cannot start %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "virove_peak_runner: wait4: %s\n", std::strerror(errno));
      return 125;
    }
  }
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr || std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(report) != 0) {
    std::fprintf(stderr, "virove_peak_runner: cannot write %s\n", argv[1]);
    return 125;
  }
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    std::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
