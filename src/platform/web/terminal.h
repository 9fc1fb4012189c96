// The terminal on the page (xterm.js) standing in for the PC's screen and
// keyboard.
//
// The DOS core routes function 06h output and the keyboard functions of 0Ch
// through it: on the page, standard input and standard output are always
// the console. What the PC did is PcScreen's, how a
// terminal shows it the ECMA-48 terminal's (ansi_terminal.h), as on the
// POSIX host; the page's terminal is only the line to xterm.js.
#pragma once

#include <memory>

#include "platform/host_console.h"

namespace glimro::platform {

// The terminal on the page, as the page has it now: its cursor where the
// last run or the page left it. Standard input and output are always it.
std::unique_ptr<HostConsole> open_page_terminal();

}  // namespace glimro::platform
