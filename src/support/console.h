#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "support/error.h"

namespace virove::inline support {

// Standard output and standard error as the program uses them. Everything
// below a program's entry writes through a console (the output lines through
// the one its tools carry, the log and the terminal lines through the shared
// one), so that tests hand in a console that records.
class Console {
 public:
  virtual ~Console() = default;

  // Writes the pieces to standard output one after another, at once, so that
  // they stand ahead of anything a child process writes later; no joined copy
  // of a large text is made. A write that fails (a full disk, a closed
  // descriptor) is an error of kind Io that ends the run, since a caller
  // reading standard output would otherwise take a missing or cut-off text
  // for a result.
  [[nodiscard]] MaybeError writeOut(std::initializer_list<std::string_view> pieces) { return putOut(pieces); }
  [[nodiscard]] MaybeError writeOut(std::string_view text) { return putOut({text}); }

  // Writes all of `text` to standard error; a failing standard error leaves
  // nowhere to report it.
  virtual void writeErr(std::string_view text) = 0;

  // Whether standard error is a terminal.
  virtual bool errIsTerminal() = 0;
  // Whether standard output is one too, where a person reads it and no
  // program does.
  virtual bool outIsTerminal() = 0;
  // Whether both are: a person reads standard output and no program does.
  bool bothAreTerminals() { return errIsTerminal() && outIsTerminal(); }
  // Columns of the terminal on standard error: 80 when it does not say.
  virtual std::size_t columns() = 0;

  // Whether a status line is drawn on standard error (kept by the terminal
  // lines, support/terminal.h).
  bool statusShown = false;

 protected:
  // What writeOut does.
  virtual MaybeError putOut(std::initializer_list<std::string_view> pieces) = 0;

  Console() = default;
  Console(const Console&) = default;
  Console& operator=(const Console&) = default;
};

// The error of a write to standard output that failed with errno `cause`.
Error outputWriteFailed(int cause);

// The process's own standard output and error (descriptors 1 and 2); whether
// each is a terminal is decided once, at the first question.
Console& standardConsole();

// The console the log and the terminal lines write to: the standard one
// unless another was put in its place.
Console& sharedConsole();

// Puts `console` in place as the shared console until the scope ends, then
// puts back the one before.
class SharedConsoleScope {
 public:
  explicit SharedConsoleScope(Console& console);
  SharedConsoleScope(const SharedConsoleScope&) = delete;
  SharedConsoleScope& operator=(const SharedConsoleScope&) = delete;
  ~SharedConsoleScope();

 private:
  Console* previous_;
};

}  // namespace virove::inline support
