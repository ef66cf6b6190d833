/*
 * Passes the arguments, program name included, to the driver.
 */
#include <string>
#include <vector>

#include "encoder/driver.h"

int main(int argc, char** argv) {
  return virove::runFfmpegDriver(std::vector<std::string>(argv, argv + argc));
}
