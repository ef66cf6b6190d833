/*
 * Runs a program with its output or error stream on a pseudo-terminal and collects what it writes,
 * then turns such terminal bytes into the lines a viewer would end up seeing. runOnTerminal
 * prepares the terminal and two pipes, starts the program, reads all three until they end, and
 * only then collects the exit status. A callback can resize the terminal between reads.
 * screenLines works separately on the recorded text.
 */
#include "test_support/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <sys/ioctl.h>
#include <sys/wait.h>

#include "support/unique_fd.h"
#include "test_support/process.h"

namespace virove::testing {
namespace {

void setColumns(int fd, unsigned short columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  ::ioctl(fd, TIOCSWINSZ, &size);
}

// The pointers borrow the strings' own buffers, so the texts must stay alive and unchanged until
// the program has been spawned.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) {
    out.push_back(text.data());
  }
  out.push_back(nullptr);
  return out;
}

}  // namespace

// Throws when the terminal, the pipes or the program cannot be set up; an empty argv throws too,
// from args.at(0). Output is gathered before waiting, so a program that fills a pipe is not left
// blocked.
TerminalRun runOnTerminal(const std::vector<std::string>& argv, const TerminalSetup& setup) {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const std::string slavePath = ::ptsname(master.get());
  UniqueFd slave(::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.get() < 0) {
    throw std::runtime_error("cannot open " + slavePath);
  }
  termios mode{};
  ::tcgetattr(slave.get(), &mode);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // bytes reach the master unchanged
  ::tcsetattr(slave.get(), TCSANOW, &mode);
  // The width is set before the program starts, so its first query already sees it.
  setColumns(master.get(), setup.columns);

  std::array<int, 2> outPipe{};
  std::array<int, 2> errPipe{};
  if (::pipe2(outPipe.data(), O_CLOEXEC) != 0 || ::pipe2(errPipe.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe");
  }
  UniqueFd outRead(outPipe[0]);
  UniqueFd outWrite(outPipe[1]);
  UniqueFd errRead(errPipe[0]);
  UniqueFd errWrite(errPipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The duplicate made by dup2 does not carry close-on-exec, while the original descriptors do and
  // vanish in the program. A pipe that is not chosen therefore has no writer left and ends at
  // once.
  posix_spawn_file_actions_adddup2(&actions, setup.stdoutOnTerminal ? slave.get() : outWrite.get(),
                                   STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, setup.stderrOnTerminal ? slave.get() : errWrite.get(),
                                   STDERR_FILENO);

  std::vector<std::string> environment = environmentWith(setup.env);
  std::vector<std::string> args = argv;
  std::vector<char*> argPointers = pointers(args);
  std::vector<char*> envPointers = pointers(environment);
  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, args.at(0).c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies must be closed, or the read ends would never report an end and the loop
  // below would wait forever.
  slave.reset();
  outWrite.reset();
  errWrite.reset();
  if (rc != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }

  TerminalRun run;
  std::array<char, 4096> chunk{};
  while (master.get() >= 0 || outRead.get() >= 0 || errRead.get() >= 0) {
    std::array<pollfd, 3> polled{};
    // poll skips negative descriptors, so a stream that has ended keeps its slot without being
    // reported again.
    polled[0] = {master.get(), POLLIN, 0};
    polled[1] = {outRead.get(), POLLIN, 0};
    polled[2] = {errRead.get(), POLLIN, 0};
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    const std::array<std::pair<UniqueFd*, std::string*>, 3> streams{
        std::pair{&master, &run.terminal}, std::pair{&outRead, &run.out}, std::pair{&errRead, &run.err}};
    for (std::size_t i = 0; i < streams.size(); ++i) {
      // Any event leads to a read, not just POLLIN: a hangup can arrive alone, and the read is
      // what drains the rest and finds the end.
      if (polled[i].fd < 0 || polled[i].revents == 0) {
        continue;
      }
      const ssize_t got = ::read(polled[i].fd, chunk.data(), chunk.size());
      if (got > 0) {
        streams[i].second->append(chunk.data(), static_cast<std::size_t>(got));
        // Index 0 is the terminal; the callback gets the whole text so far, since a read may cut a
        // line anywhere.
        if (i == 0 && setup.onOutput) {
          if (const auto columns = setup.onOutput(run.terminal)) {
            setColumns(master.get(), *columns);
            if (setup.afterResize) {
              setup.afterResize();
            }
          }
        }
      } else if (got == 0 || errno != EINTR) {
        streams[i].first->reset();  // the terminal reports EIO once nobody holds it open any more
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Replays the bytes with a cursor column that never passes the end of the line. For
// "ab\rc\x1b[K\n" the line is "ab", then "cb" with the cursor at 1, and the erase cuts it to "c".
// A last line without a line end is kept unless empty.
std::vector<std::string> screenLines(const std::string& terminal) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < terminal.size(); ++i) {
    const char c = terminal[i];
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else if (terminal.compare(i, 3, "\x1b[K") == 0) {
      line.resize(column);
      // Together with the loop's own step this passes the three bytes of the erase sequence.
      i += 2;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  if (!line.empty()) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace virove::testing
