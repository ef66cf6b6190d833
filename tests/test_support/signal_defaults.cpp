// Every test program starts with the signals a terminal or a caller sends at
// their defaults, whatever it inherited: a shell without job control starts
// a command in the background with SIGINT and SIGQUIT ignored, and an
// ignored signal stays ignored in every program started after it, so the
// tests that stop virove, its driver or ffmpeg with a signal would wait on
// a run that never hears it.
#include <csignal>

namespace virove::testing {
namespace {

const bool kSignalsAtDefaults = [] {
  for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
    std::signal(signal, SIG_DFL);
  }
  return true;
}();

}  // namespace
}  // namespace virove::testing
