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
  return virove::runEntry(std::vector<std::string>(argv, argv + argc));
}
