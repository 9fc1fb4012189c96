// The host's terminal standing in for the PC's screen and keyboard.
//
// The POSIX machine opens one when standard input or standard output is a
// terminal; the DOS side routes function 06h output and the keyboard
// functions of 0Ch through it whenever the standard handle concerned is the
// terminal. What the PC did is PcScreen's, how a terminal shows it the
// ECMA-48 terminal's (ansi_terminal.h); the host's terminal is only its
// descriptors, its modes and the signals that must not leave it in the
// program's.
#pragma once

#include <memory>

#include "platform/host_console.h"

namespace glimro::platform {

// The terminal, as chosen (choose_console on what isatty() answered for
// the standard handles); null when it is no terminal after all, or one is
// open already. Opening puts the terminal into raw mode at once (keys typed
// ahead stay, read as they were typed) and installs the handlers that
// restore it on every signal that ends the program, restore it for a stop
// and set raw mode again on continuing, and take a continue or a resize as
// a change of the screen (Bios::await_key); the destructor restores it.
std::unique_ptr<HostConsole> open_terminal(const ConsoleChoice& choice);

}  // namespace glimro::platform
