#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace virove::testing {

// A program run with its standard error (or output) on a pseudo-terminal.
struct TerminalRun {
  std::string terminal;  // every byte written to the terminal, unchanged (no line-end translation)
  std::string out;       // standard output, when it went to a pipe
  std::string err;       // standard error, when it went to a pipe
  int exitStatus = -1;   // -1 when ended by a signal
};

struct TerminalSetup {
  unsigned short columns = 80;
  bool stdoutOnTerminal = false;  // otherwise standard output goes to a pipe
  bool stderrOnTerminal = true;   // otherwise standard error goes to a pipe
  std::map<std::string, std::string> env;
  // Called with everything the terminal got so far, after each read; a
  // column count it returns resizes the terminal at that moment.
  std::function<std::optional<unsigned short>(const std::string&)> onOutput;
  // Called right after such a resize.
  std::function<void()> afterResize;
};

TerminalRun runOnTerminal(const std::vector<std::string>& argv, const TerminalSetup& setup);

// The bytes a terminal shows as lines once the status line's redraws
// ("\r" ... "\x1b[K") have done their work: each line as it finally reads.
std::vector<std::string> screenLines(const std::string& terminal);

}  // namespace virove::testing
