#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/entry.h"
#include "support/logger.h"

int main(int argc, char** argv) {
  // An ignored SIGCHLD survives exec and would make the children's exit
  // statuses unobtainable.
  std::signal(SIGCHLD, SIG_DFL);
  // Standard output that goes away (a pipe whose reader has ended) is a
  // failed write, which ends the run with its error line and exit status 1
  // after the row being made is cleaned up, not a silent death. The children
  // start with every signal at its default again.
  std::signal(SIGPIPE, SIG_IGN);
  return virove::runEntry(std::vector<std::string>(argv, argv + argc));
}
