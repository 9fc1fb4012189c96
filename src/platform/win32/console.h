// The Windows console standing in for the PC's screen and keyboard.
//
// The Windows machine opens one when standard input or standard output is a
// console; the DOS side routes function 06h output and the keyboard
// functions of 0Ch through it whenever the standard handle concerned is the
// console.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dos_core.h"
#include "platform/platform.h"

namespace glimro::platform {

class WindowsConsole : public Bios, public ConsoleDevice {
 public:
  // Which standard handles are the console. Null when neither is. Opening
  // switches the console's processed input off at once (Ctrl-C arrives as a
  // key; typed-ahead keys stay); the destructor puts back the input mode and
  // the cursor's shape.
  static std::unique_ptr<WindowsConsole> open_if_any(bool input_is_console, bool output_is_console);

  // Function 06h on the screen: teletype output at the cursor (CR, LF, BEL
  // and BS act as on the PC), moving the cursor.
  virtual void teletype(uint8_t ch) = 0;
  // Function 0Ch, AL=00h: keys typed ahead are dropped.
  virtual void discard_typed_keys() = 0;
  // Function 07h: one character, without echo; an extended key gives 00h
  // and its scan code on the next call, as DOS does.
  virtual uint8_t read_char() = 0;
};

// For as long as it lives, Ctrl-C and Ctrl-Break do not end the process:
// Windows's default handler for them is replaced by one that turns them into
// keys for the console's keyboard to read (Ctrl-Break 0000h, Ctrl-C 2E03h),
// which only the pause does. DOS reacted to neither with break checking
// off, except where the program read them as keys. With standard input
// redirected, the pause reads the standard input instead, and the DOS side
// takes the key from here.
class QuietBreakKeys {
 public:
  QuietBreakKeys();
  ~QuietBreakKeys();
  QuietBreakKeys(const QuietBreakKeys&) = delete;
  QuietBreakKeys& operator=(const QuietBreakKeys&) = delete;

  // A break key that came and was not read yet, taken: true once for it.
  bool take();
  // Waits at most this long for a break key; true when one is there.
  bool wait(uint32_t milliseconds);
};

}  // namespace glimro::platform
