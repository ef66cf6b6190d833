#include <string>
#include <vector>

#include "cli/entry.h"

int main(int argc, char** argv) { return virove::runEntry(std::vector<std::string>(argv, argv + argc)); }
