// The Windows console's key events as the PC's keyboard BIOS would have
// queued the same keys.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace glimro::platform {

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
// A character's scan code is the console's where it reports one, else that
// of the US keyboard's key; the named keys of pc_keys.h, the number pad's
// among them, have the PC's codes.
std::optional<KeyCode> bios_key(const ConsoleKey& key);

}  // namespace glimro::platform
