// The real terminal: the screen model shown through ncursesw, keys read
// from it and mapped to the PC key codes.
#pragma once

#include <memory>

#include "manager/console/console.h"

namespace console {

// The terminal on standard input and output. Nothing, after a message on
// standard error, when either of them is not a terminal or the terminal
// cannot be set up. Only one may exist at a time; the terminal's modes are
// restored when it is destroyed, at exit and on a fatal signal, leaving the
// last screen visible.
std::unique_ptr<Terminal> NewNcursesTerminal();

}  // namespace console
