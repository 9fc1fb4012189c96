#include "platform/pc_keys.h"

#include <array>
#include <cstddef>

namespace glimro::platform {

namespace {

struct NamedKey {
  Key key;
  KeyCode plain, shift, ctrl, alt;
};

// The named keys, in the order of Key, alone and with Shift, Ctrl or Alt.
// Enter, Esc and Backspace keep their scan code in every form; Tab with
// Ctrl or Alt, like the cursor keys, gets a code of its own. Where the PC
// had no code for a key with a modifier, the column repeats the plain code.
// clang-format off
constexpr NamedKey kNamedKeys[] = {
    {Key::enter, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {Key::esc, 0x011B, 0x011B, 0x011B, 0x0100},
    {Key::backspace, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {Key::tab, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {Key::up, 0x4800, 0x4800, 0x8D00, 0x9800},
    {Key::down, 0x5000, 0x5000, 0x9100, 0xA000},
    {Key::left, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {Key::right, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {Key::home, 0x4700, 0x4700, 0x7700, 0x9700},
    {Key::end, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {Key::page_up, 0x4900, 0x4900, 0x8400, 0x9900},
    {Key::page_down, 0x5100, 0x5100, 0x7600, 0xA100},
    {Key::ins, 0x5200, 0x5200, 0x9200, 0xA200},
    {Key::del, 0x5300, 0x5300, 0x9300, 0xA300},
    {Key::f1, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {Key::f2, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {Key::f3, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {Key::f4, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {Key::f5, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {Key::f6, 0x4000, 0x5900, 0x6300, 0x6D00},
    {Key::f7, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {Key::f8, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {Key::f9, 0x4300, 0x5C00, 0x6600, 0x7000},
    {Key::f10, 0x4400, 0x5D00, 0x6700, 0x7100},
    {Key::f11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {Key::f12, 0x8600, 0x8800, 0x8A00, 0x8C00},
    {Key::pad_0, 0x5230, 0x5200, 0x9200, 0x5230},
    {Key::pad_1, 0x4F31, 0x4F00, 0x7500, 0x4F31},
    {Key::pad_2, 0x5032, 0x5000, 0x9100, 0x5032},
    {Key::pad_3, 0x5133, 0x5100, 0x7600, 0x5133},
    {Key::pad_4, 0x4B34, 0x4B00, 0x7300, 0x4B34},
    {Key::pad_5, 0x4C35, 0x4C00, 0x8F00, 0x4C35},  // Shift: the centre key, 4C00h from function 10h
    {Key::pad_6, 0x4D36, 0x4D00, 0x7400, 0x4D36},
    {Key::pad_7, 0x4737, 0x4700, 0x7700, 0x4737},
    {Key::pad_8, 0x4838, 0x4800, 0x8D00, 0x4838},
    {Key::pad_9, 0x4939, 0x4900, 0x8400, 0x4939},
    {Key::pad_point, 0x532E, 0x5300, 0x9300, 0x532E},
    {Key::pad_asterisk, 0x372A, 0x372A, 0x9600, 0x3700},
    {Key::pad_minus, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {Key::pad_plus, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {Key::pad_slash, 0xE02F, 0xE02F, 0x9500, 0xA400},
    {Key::pad_enter, 0xE00D, 0xE00D, 0xE00A, 0xA600},
    {Key::pad_equals, 0x0D3D, 0x0D3D, 0x0D3D, 0x8300},
    {Key::pad_comma, 0x332C, 0x332C, 0x332C, 0x3300},
};
// clang-format on

constexpr bool in_key_order() {
  for (size_t i = 0; i < std::size(kNamedKeys); ++i) {
    if (size_t(kNamedKeys[i].key) != i) return false;
  }
  return size_t(Key::pad_comma) + 1 == std::size(kNamedKeys);
}
static_assert(in_key_order(), "one row per named key, in the order of Key");

// Scan codes of the US keyboard for the printable characters 20h-7Eh: the
// key that types each, shifted or not.
// clang-format off
constexpr std::array<uint8_t, 95> kScanOfCharacter = {
    // SP    !     "     #     $     %     &     '     (     )     *     +     ,     -     .     /
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    // 0     1     2     3     4     5     6     7     8     9     :     ;     <     =     >     ?
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    // @     A     B     C     D     E     F     G     H     I     J     K     L     M     N     O
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    // P     Q     R     S     T     U     V     W     X     Y     Z     [     \     ]     ^     _
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    // `     a     b     c     d     e     f     g     h     i     j     k     l     m     n     o
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    // p     q     r     s     t     u     v     w     x     y     z     {     |     }     ~
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};
// clang-format on

// The top row, 1 to 9, 0, - and = (scan codes 02h to 0Dh), with Alt: codes
// 78h to 83h.
constexpr uint8_t kFirstTopRowScan = 0x02;
constexpr uint8_t kLastTopRowScan = 0x0D;
constexpr uint8_t kAltTopRowBase = 0x78;

}  // namespace

KeyCode key_code(Key key, Held held) {
  const NamedKey& k = kNamedKeys[size_t(key)];
  if (holds(held, Held::alt)) return k.alt;
  if (holds(held, Held::ctrl)) return k.ctrl;
  if (holds(held, Held::shift)) return k.shift;
  return k.plain;
}

uint8_t scan_of_character(uint8_t ch) {
  if (ch < 0x20 || ch > 0x7E) return 0;
  return kScanOfCharacter[ch - 0x20];
}

KeyCode typed_key(uint8_t ch) {
  // The PC's Ctrl-I, Ctrl-M and Ctrl-[ keep the letter's scan code, but a
  // terminal or a console sends the same byte for Tab, Enter and Esc, which
  // are the keys more often meant.
  switch (ch) {
    case 0x09:
      return key_code(Key::tab);
    case 0x0D:
      return key_code(Key::enter);
    case 0x1B:
      return key_code(Key::esc);
    default:
      break;
  }
  if (ch < 0x20) return KeyCode(scan_of_character(uint8_t(0x40 + ch)) << 8 | ch);
  return KeyCode(scan_of_character(ch) << 8 | ch);
}

KeyCode alt_key(uint8_t scan) {
  if (scan >= kFirstTopRowScan && scan <= kLastTopRowScan)
    return KeyCode((kAltTopRowBase + scan - kFirstTopRowScan) << 8);
  return KeyCode(scan << 8);
}

}  // namespace glimro::platform
