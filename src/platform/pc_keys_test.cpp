#include "platform/pc_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace glimro::platform {
namespace {

// clang-format off
constexpr Key kAllKeys[] = {
    Key::enter,      Key::esc,       Key::backspace,    Key::tab,       Key::up,       Key::down,
    Key::left,       Key::right,     Key::home,         Key::end,       Key::page_up,  Key::page_down,
    Key::ins,        Key::del,       Key::f1,           Key::f2,        Key::f3,       Key::f4,
    Key::f5,         Key::f6,        Key::f7,           Key::f8,        Key::f9,       Key::f10,
    Key::f11,        Key::f12,       Key::pad_0,        Key::pad_1,     Key::pad_2,    Key::pad_3,
    Key::pad_4,      Key::pad_5,     Key::pad_6,        Key::pad_7,     Key::pad_8,    Key::pad_9,
    Key::pad_point,  Key::pad_asterisk, Key::pad_minus, Key::pad_plus,  Key::pad_slash, Key::pad_enter,
    Key::pad_equals, Key::pad_comma,
};
// clang-format on

// The number pad's keys that are cursor or editing keys too, with the digit
// each types under Num Lock.
constexpr struct {
  Key pad;
  Key cursor;
  char digit;
} kPadCursorKeys[] = {
    {Key::pad_0, Key::ins, '0'},       {Key::pad_1, Key::end, '1'},  {Key::pad_2, Key::down, '2'},
    {Key::pad_3, Key::page_down, '3'}, {Key::pad_4, Key::left, '4'}, {Key::pad_6, Key::right, '6'},
    {Key::pad_7, Key::home, '7'},      {Key::pad_8, Key::up, '8'},   {Key::pad_9, Key::page_up, '9'},
    {Key::pad_point, Key::del, '.'},
};

// The key on the keyboard: a digit of the pad and the cursor key on it are one.
Key key_on_the_keyboard(Key key) {
  for (const auto& p : kPadCursorKeys) {
    if (p.pad == key) return p.cursor;
  }
  return key;
}

bool pad_digit(Key key) { return key >= Key::pad_0 && key <= Key::pad_point; }

constexpr Held kModifiers[] = {Held::none, Held::shift, Held::ctrl, Held::alt};

std::string name(Key key, Held held) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "key %d, modifiers %d", int(key), int(held));
  return buf;
}

// The program tells keys apart by their code alone: two keys that gave the
// same code would be one key to it.
TEST(PcKeys, NoTwoKeysShareACode) {
  std::map<KeyCode, Key> owner;
  for (Key key : kAllKeys) {
    for (Held held : kModifiers) {
      SCOPED_TRACE(name(key, held));
      const KeyCode code = key_code(key, held);
      const auto [it, added] = owner.emplace(code, key_on_the_keyboard(key));
      EXPECT_TRUE(added || it->second == key_on_the_keyboard(key)) << std::hex << code << " is another key's too";
    }
  }
}

// DOS's character input hands out a key without a character as 00h and then
// its scan code: the keys that type no character, and every key with Alt,
// must have character code 00h and a scan code. The pad's digits with Alt
// are the digits (the PC composed a character of them); its operators, =
// and comma type with Shift too, its Enter with Ctrl (the line feed, as
// Ctrl-Enter), its = and comma with Ctrl as well, which have no Ctrl code.
TEST(PcKeys, KeysWithoutACharacterHaveCharacterCodeZero) {
  for (Key key : kAllKeys) {
    const bool types_a_character = key == Key::enter || key == Key::esc || key == Key::backspace || key == Key::tab;
    for (Held held : kModifiers) {
      if (types_a_character && held != Held::alt) continue;
      if (pad_digit(key) && (held == Held::none || held == Held::alt)) continue;
      if (key >= Key::pad_asterisk && (held == Held::none || held == Held::shift)) continue;
      if ((key == Key::pad_enter || key == Key::pad_equals || key == Key::pad_comma) && held == Held::ctrl) continue;
      SCOPED_TRACE(name(key, held));
      const KeyCode code = key_code(key, held);
      EXPECT_EQ(code & 0xFF, 0) << std::hex << code;
      EXPECT_NE(code >> 8, 0) << std::hex << code;
    }
  }
}

// With Num Lock on the pad's digit keys type their digit under the scan code
// of the cursor key they also are; Shift turns Num Lock off for them, and
// Ctrl gives the cursor key's Ctrl code.
TEST(PcKeys, ThePadsDigitsAreItsCursorKeysWithShiftOrCtrl) {
  for (const auto& p : kPadCursorKeys) {
    SCOPED_TRACE(p.digit);
    const KeyCode digit = key_code(p.pad);
    EXPECT_EQ(digit & 0xFF, uint8_t(p.digit)) << std::hex << digit;
    EXPECT_EQ(digit >> 8, key_code(p.cursor) >> 8) << std::hex << digit;
    EXPECT_EQ(key_code(p.pad, Held::shift), key_code(p.cursor));
    EXPECT_EQ(key_code(p.pad, Held::ctrl), key_code(p.cursor, Held::ctrl));
    EXPECT_EQ(key_code(p.pad, Held::alt), digit);
    EXPECT_NE(digit, typed_key(uint8_t(p.digit))) << "the top row's key";
  }
  // The centre key, between 4 and 6, is no cursor key: Shift gives it alone.
  EXPECT_EQ(key_code(Key::pad_5), KeyCode(((key_code(Key::pad_4) >> 8) + 1) << 8 | '5'));
  EXPECT_EQ(key_code(Key::pad_5, Held::shift), key_code(Key::pad_5) & 0xFF00);
  EXPECT_EQ(key_code(Key::pad_5, Held::alt), key_code(Key::pad_5));
}

// The pad's other keys type their character alone and with Shift. / and
// Enter are the enhanced keyboard's grey keys, scan code E0h, which a
// program told from the main keyboard's / and Enter.
TEST(PcKeys, ThePadsOtherKeysTypeTheirCharacter) {
  const struct {
    Key key;
    uint8_t ch;
    bool grey;
  } cases[] = {
      {Key::pad_asterisk, '*', false}, {Key::pad_minus, '-', false}, {Key::pad_plus, '+', false},
      {Key::pad_slash, '/', true},     {Key::pad_enter, '\r', true}, {Key::pad_equals, '=', false},
      {Key::pad_comma, ',', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ch);
    const KeyCode code = key_code(c.key);
    EXPECT_EQ(code & 0xFF, c.ch) << std::hex << code;
    EXPECT_EQ(code >> 8 == 0xE0, c.grey) << std::hex << code;
    EXPECT_EQ(key_code(c.key, Held::shift), code);
    EXPECT_NE(key_code(c.key, Held::alt), code) << "Alt with each has a code of its own";
  }
  EXPECT_EQ(key_code(Key::pad_enter, Held::ctrl), 0xE00A) << "the line feed, as Ctrl-Enter";
  // On the main keyboard these are typed keys, the pad's differ.
  EXPECT_NE(key_code(Key::pad_slash), typed_key('/'));
  EXPECT_NE(key_code(Key::pad_enter), key_code(Key::enter));
  EXPECT_EQ(key_code(Key::pad_equals), typed_key('='));
  EXPECT_EQ(key_code(Key::pad_comma), typed_key(','));
}

}  // namespace
}  // namespace glimro::platform
