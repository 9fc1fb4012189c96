// The Windows console standing in for the PC's screen and keyboard.
//
// The Windows machine opens one when standard input or standard output is a
// console; the DOS side routes function 06h output and the keyboard
// functions of 0Ch through it whenever the standard handle concerned is the
// console.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/host_console.h"
#include "platform/win32/owned_handle.h"

namespace glimro::platform {

// The console, as chosen (choose_console on which standard handles are
// console handles). Opening switches the console's processed input off at
// once (Ctrl-C arrives as a key; typed-ahead keys stay); the destructor puts
// back the input mode and the cursor's shape.
std::unique_ptr<HostConsole> open_console(const ConsoleChoice& choice);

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

 private:
  OwnedHandle event_;  // the break's event, which the control handler sets
};

}  // namespace glimro::platform
