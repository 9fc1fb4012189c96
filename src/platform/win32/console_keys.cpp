#include "platform/win32/console_keys.h"

#include <windows.h>

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace glimro::platform {
namespace {

// The keys the console reports by their virtual key alone. The grey keys
// give what the keys of the number pad give with Num Lock off.
struct NamedKey {
  uint16_t virtual_key;
  Key key;
};

// clang-format off
constexpr NamedKey kNamedKeys[] = {
    {VK_RETURN, Key::enter}, {VK_ESCAPE, Key::esc},  {VK_BACK, Key::backspace}, {VK_TAB, Key::tab},
    {VK_LEFT, Key::left},    {VK_RIGHT, Key::right}, {VK_UP, Key::up},          {VK_DOWN, Key::down},
    {VK_HOME, Key::home},    {VK_END, Key::end},     {VK_PRIOR, Key::page_up},  {VK_NEXT, Key::page_down},
    {VK_INSERT, Key::ins},   {VK_DELETE, Key::del},  {VK_F1, Key::f1},          {VK_F2, Key::f2},
    {VK_F3, Key::f3},        {VK_F4, Key::f4},       {VK_F5, Key::f5},          {VK_F6, Key::f6},
    {VK_F7, Key::f7},        {VK_F8, Key::f8},       {VK_F9, Key::f9},          {VK_F10, Key::f10},
    {VK_F11, Key::f11},      {VK_F12, Key::f12},
    // The number pad with Num Lock on; with it off the console reports the
    // cursor and editing keys above.
    {VK_NUMPAD0, Key::pad_0}, {VK_NUMPAD1, Key::pad_1}, {VK_NUMPAD2, Key::pad_2}, {VK_NUMPAD3, Key::pad_3},
    {VK_NUMPAD4, Key::pad_4}, {VK_NUMPAD5, Key::pad_5}, {VK_NUMPAD6, Key::pad_6}, {VK_NUMPAD7, Key::pad_7},
    {VK_NUMPAD8, Key::pad_8}, {VK_NUMPAD9, Key::pad_9}, {VK_DECIMAL, Key::pad_point},
    {VK_MULTIPLY, Key::pad_asterisk}, {VK_SUBTRACT, Key::pad_minus}, {VK_ADD, Key::pad_plus},
    {VK_DIVIDE, Key::pad_slash},
};
// clang-format on

bool pad_digit(uint16_t virtual_key) { return virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9; }

// The character of the top row's key with this virtual key, 1 to 9, 0, -
// and =, whose Alt forms have codes of their own; 0 for the other keys.
uint8_t top_row_character(uint16_t virtual_key) {
  if (virtual_key >= '0' && virtual_key <= '9') return uint8_t(virtual_key);
  if (virtual_key == VK_OEM_MINUS) return '-';
  if (virtual_key == VK_OEM_PLUS) return '=';
  return 0;
}

// The CP437 byte of a character the console reported, if the PC has it.
std::optional<uint8_t> pc_character(char16_t character) {
  if (character < 0x80) return uint8_t(character);
  return cp437_from_unicode(character);
}

// The key code the PC gives for a character whose scan code the console did
// not report: that of the US keyboard's key for it, as a terminal's keys are
// decoded. ESC and DEL, which came from no key of their own (the Esc and
// Backspace keys are named keys), and the characters of 80h and above,
// which no US key types, keep scan code 0.
KeyCode with_usual_scan(uint8_t ch) {
  if (ch == 0x1B || ch >= 0x7F) return ch;
  return typed_key(ch);
}

}  // namespace

std::optional<KeyCode> bios_key(const ConsoleKey& key) {
  const bool alt = (key.modifiers & (key_state::left_alt | key_state::right_alt)) != 0;
  const bool ctrl = (key.modifiers & (key_state::left_ctrl | key_state::right_ctrl)) != 0;
  const bool shift = (key.modifiers & key_state::shift) != 0;
  const uint8_t scan = key.scan <= 0xFF ? uint8_t(key.scan) : 0;

  // A character made on the number pad with Alt held comes as Alt goes up.
  if (!key.down) {
    if (key.virtual_key != VK_MENU || key.character == 0) return std::nullopt;
    const auto byte = pc_character(key.character);
    if (!byte) return std::nullopt;
    return KeyCode(*byte);  // scan code 0, as the PC's Alt-number-pad characters had
  }

  // Ctrl-Break: the signal carries it.
  if (key.virtual_key == VK_CANCEL) return std::nullopt;

  // Ctrl with Alt is AltGr, which types characters: it counts as Ctrl alone.
  Held held = Held::none;
  if (shift) held = held | Held::shift;
  if (ctrl) held = held | Held::ctrl;
  if (alt && !ctrl) held = held | Held::alt;

  // Alt with the pad's digits makes a character of the number typed, which
  // comes as Alt goes up (above); the keys themselves queue nothing.
  if (holds(held, Held::alt) && pad_digit(key.virtual_key)) return std::nullopt;
  // The pad's Enter is the enhanced keyboard's own, told from the main one.
  if (key.virtual_key == VK_RETURN && (key.modifiers & key_state::enhanced) != 0) return key_code(Key::pad_enter, held);
  // The pad's point types the decimal separator of the keyboard's layout,
  // which the console reports; a comma on many.
  if (key.virtual_key == VK_DECIMAL && key.character != 0 && !ctrl && !alt) {
    if (const auto byte = pc_character(key.character)) return KeyCode((key_code(Key::pad_point) & 0xFF00) | *byte);
  }
  for (const NamedKey& named : kNamedKeys) {
    if (named.virtual_key == key.virtual_key) return key_code(named.key, held);
  }

  if (holds(held, Held::alt)) {
    if (const uint8_t top = top_row_character(key.virtual_key)) return alt_key(scan_of_character(top));
    if (key.virtual_key >= 'A' && key.virtual_key <= 'Z')
      return KeyCode((scan != 0 ? scan : scan_of_character(uint8_t(key.virtual_key))) << 8);
    if (scan != 0 && key.character != 0) return KeyCode(scan << 8);
    return std::nullopt;
  }

  if (key.character != 0) {
    const auto byte = pc_character(key.character);
    if (!byte) return std::nullopt;  // no such character on the PC
    if (scan == 0) return with_usual_scan(*byte);
    return KeyCode(scan << 8 | *byte);
  }

  if (ctrl) {
    // Ctrl-2 is the PC's NUL key: scan code 03h, character 00h.
    if (key.virtual_key == '2') return typed_key(0x00);
    // Ctrl with a letter, from a console that gave no character for it.
    if (key.virtual_key >= 'A' && key.virtual_key <= 'Z') {
      const auto control = uint8_t(key.virtual_key - 'A' + 1);
      return KeyCode((scan != 0 ? scan : scan_of_character(uint8_t(key.virtual_key))) << 8 | control);
    }
  }
  return std::nullopt;  // a modifier alone, or a key the PC did not have
}

}  // namespace glimro::platform
