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

#include <cstdint>
#include <memory>

#include "platform/dos_core.h"
#include "platform/platform.h"

namespace glimro::platform {

class Terminal : public Bios, public ConsoleDevice {
 public:
  // Which standard handles are the terminal, as isatty() answered for
  // them. Null when neither is. Opening
  // puts the terminal into raw mode at once (keys typed ahead stay, read as
  // they were typed) and installs the handlers that restore it on every
  // signal that ends the program, restore it for a stop and set raw mode
  // again on continuing, and take a continue or a resize as a change of the
  // screen (Bios::await_key); the destructor restores it.
  static std::unique_ptr<Terminal> open_if_any(bool input_is_terminal, bool output_is_terminal);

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
