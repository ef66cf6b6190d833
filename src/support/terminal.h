#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace virove::inline support {

// Output meant for a person watching standard error on a terminal, beside the
// log: one status line redrawn in place, and plain note lines. When standard
// error is not a terminal none of this writes anything.

// Whether standard error is a terminal, as the shared console (support/console.h)
// says; the standard one decides once, at the first call.
bool stderrIsTerminal();

// Whether standard output is a terminal too, where a person reads it and no
// program does; decided once, at the first call.
bool stdoutAndStderrAreTerminals();

// Columns of the terminal on standard error, asked anew at every call so that
// a resized window is followed; 80 when the terminal does not say.
std::size_t terminalColumns();

// The status line as drawn on a terminal `columns` wide: cut to fit in
// columns - 1 code points (so that it never wraps), after a carriage return
// and followed by erase-to-end-of-line.
std::string statusLineBytes(std::string_view text, std::size_t columns);

// Draws `text` as the status line, replacing the one shown before.
void showStatusLine(std::string_view text);

// Erases the status line if one is shown; the cursor is left at the start of
// the empty line, so whatever is written next reads as if it never was.
void clearStatusLine();

// Writes one line (a line end is added) after erasing the status line.
void writeTerminalNote(std::string_view line);

}  // namespace virove::inline support
