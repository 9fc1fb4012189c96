// The PC's keyboard as its BIOS reports it: the code INT 16h answers for a
// key, scan code in the high byte and character code in the low byte.
//
// The BIOS knows a key by where it sits on the keyboard (its scan code) and
// by what Shift, Ctrl and Alt make of it. The hosts learn of a key in other
// ways: a terminal sends bytes and escape sequences (KeyDecoder), the
// Windows console virtual keys (bios_key). Both name the key here and take
// its code from these tables, so that a key gives the same code on each.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace glimro::platform {

// The keys whose codes depend on more than the character they type: Enter,
// Esc, Backspace and Tab, whose Ctrl and Alt forms differ from the plain
// one, and the cursor, editing and function keys, which type none
// (character code 00h). The cursor and editing keys give what the keys of
// the number pad give with Num Lock off; the pad_ keys are the number pad
// with Num Lock on.
enum class Key : uint8_t {
  enter,
  esc,
  backspace,
  tab,
  up,
  down,
  left,
  right,
  home,
  end,
  page_up,
  page_down,
  ins,
  del,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  // The number pad with Num Lock on. Its digits and point type their
  // character with the pad's scan code (pad 7 is 4737h, not the top row's
  // 0837h), so a program can tell them from the top row. Shift turns Num
  // Lock off for them and Ctrl reads them as the cursor and editing keys they
  // also are: Shift with pad 7 is Home, Ctrl with pad 7 is Ctrl-Home. With
  // Alt the PC composed a character from the digits typed and queued none for
  // the keys themselves; here Alt leaves them as they are.
  pad_0,
  pad_1,
  pad_2,
  pad_3,
  pad_4,
  pad_5,
  pad_6,
  pad_7,
  pad_8,
  pad_9,
  pad_point,
  // The pad's operators and Enter, which Num Lock does not change. The
  // enhanced keyboard's / and Enter have scan code E0h, as INT 16h function
  // 10h reports them, so that they differ from the main keyboard's.
  pad_asterisk,
  pad_minus,
  pad_plus,
  pad_slash,
  pad_enter,
  // Keys that other keyboards have on the pad and the PC's had not: they give
  // the main keyboard's key for their character, Alt-= and Alt-, included.
  pad_equals,
  pad_comma,
};

// The modifier keys held with a key.
enum class Held : uint8_t { none = 0, shift = 1, ctrl = 2, alt = 4 };

constexpr Held operator|(Held a, Held b) { return Held(uint8_t(a) | uint8_t(b)); }
constexpr bool holds(Held held, Held modifier) { return (uint8_t(held) & uint8_t(modifier)) != 0; }

// The code of a named key with these modifiers held. The BIOS looks at Alt
// first, then Ctrl, then Shift: Ctrl-Shift-F1 is Ctrl-F1, Alt-Ctrl-F1 is
// Alt-F1. A key that has no code of its own with a modifier (Ctrl with the
// pad's =) gives its code without it.
KeyCode key_code(Key key, Held held = Held::none);

// The scan code of the US keyboard's key that types a printable character
// (20h-7Eh), shifted or not: 1Eh for both a and A, 02h for both 1 and !.
// 0 for any other byte.
uint8_t scan_of_character(uint8_t ch);

// The code of the key that types ch (00h-7Eh): a printable character with
// its key's scan code (1E61h for a), a control character as Ctrl with the
// key of character 40h + ch (Ctrl-A 1E01h, Ctrl-2 0300h for 00h, Ctrl-6
// 071Eh for 1Eh), except that 09h, 0Dh and 1Bh are the Tab, Enter and Esc
// keys.
KeyCode typed_key(uint8_t ch);

// Alt with the key of this scan code: the scan code, character code 00h,
// except on the top row, where Alt-1 to Alt-9, Alt-0, Alt-- and Alt-= have
// codes of their own, 78h to 83h.
KeyCode alt_key(uint8_t scan);

}  // namespace glimro::platform
