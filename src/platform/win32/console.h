// The Windows console standing in for the PC's screen and keyboard.
//
// The Windows machine opens one when standard input or standard output is a
// console; the DOS side routes function 06h output and the keyboard
// functions of 0Ch through it whenever the standard handle concerned is the
// console.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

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
// off, except where the program read them as keys.
class QuietBreakKeys {
 public:
  QuietBreakKeys();
  ~QuietBreakKeys();
  QuietBreakKeys(const QuietBreakKeys&) = delete;
  QuietBreakKeys& operator=(const QuietBreakKeys&) = delete;
};

// Modifier bits of a console key event, as Windows reports them.
namespace key_state {
inline constexpr uint32_t right_alt = 0x0001;
inline constexpr uint32_t left_alt = 0x0002;
inline constexpr uint32_t right_ctrl = 0x0004;
inline constexpr uint32_t left_ctrl = 0x0008;
inline constexpr uint32_t shift = 0x0010;
inline constexpr uint32_t enhanced = 0x0100;  // a grey key of the enhanced keyboard
}  // namespace key_state

// One key event of the console's input as Windows reports it: the virtual
// key, the keyboard's own scan code, the character (UTF-16, 0 for none),
// the modifiers (key_state) and whether the key went down.
struct ConsoleKey {
  uint16_t virtual_key = 0;
  uint16_t scan = 0;
  char16_t character = 0;
  uint32_t modifiers = 0;
  bool down = true;
};

// The BIOS key code the PC's keyboard BIOS would have queued for the key, or
// nothing for an event that queues none (a key going up, a modifier alone,
// a character outside code page 437, Ctrl-Break, which comes as a signal).
// The scan code is the console's where it reports one, else that of the US
// keyboard's key.
std::optional<KeyCode> bios_key(const ConsoleKey& key);

}  // namespace glimro::platform
