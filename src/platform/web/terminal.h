// The terminal on the page (xterm.js) standing in for the PC's screen and
// keyboard.
//
// The web machine's DOS routes function 06h output and the keyboard
// functions of 0Ch through it: on the page, standard input and standard
// output are always the console. What the PC did is PcScreen's, how a
// terminal shows it the ECMA-48 terminal's (ansi_terminal.h), as on the
// POSIX host; the page's terminal is only the line to xterm.js.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace glimro::platform {

class PageTerminal : public Bios {
 public:
  // The terminal on the page, as the page has it now: its cursor where the
  // last run or the page left it.
  static std::unique_ptr<PageTerminal> open();

  // Function 06h on the screen: teletype output at the cursor (CR, LF, BEL
  // and BS act as on the PC), moving the cursor.
  virtual void teletype(uint8_t ch) = 0;
  // Function 0Ch, AL=00h: keys typed ahead are dropped.
  virtual void discard_typed_keys() = 0;
  // Function 07h: one character, without echo; an extended key gives 00h
  // and its scan code on the next call, as DOS does.
  virtual uint8_t read_char() = 0;
};

}  // namespace glimro::platform
