#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/console.h"

namespace virove::testing {

// A console that keeps what is written to it, for in-process tests: `out` is
// standard output, `err` standard error. It stands as the shared console (the
// log and the terminal lines) while it lives, so a test passes it in its tools
// too and reads both streams from one place.
class RecordingConsole final : public Console {
 public:
  RecordingConsole() : scope_(*this) {}
  RecordingConsole(const RecordingConsole&) = delete;
  RecordingConsole& operator=(const RecordingConsole&) = delete;
  ~RecordingConsole() override = default;

  std::string out;
  std::string err;
  // When set, every write to standard output fails with this errno (a full
  // disk, a reader that went away) and writes nothing.
  std::optional<int> outFails;
  // What the console says of itself: not terminals by default.
  bool errTerminal = false;
  bool outTerminal = false;
  std::size_t width = 80;

  // Both streams' texts taken, leaving them empty.
  std::string takeOut() { return std::exchange(out, {}); }
  std::string takeErr() { return std::exchange(err, {}); }

  void writeErr(std::string_view text) override { err.append(text); }
  bool errIsTerminal() override { return errTerminal; }
  bool outIsTerminal() override { return outTerminal; }
  std::size_t columns() override { return width; }

 private:
  MaybeError putOut(std::initializer_list<std::string_view> pieces) override {
    if (outFails) {
      return outputWriteFailed(*outFails);
    }
    for (const std::string_view piece : pieces) {
      out.append(piece);
    }
    return {};
  }

  SharedConsoleScope scope_;
};

}  // namespace virove::testing
