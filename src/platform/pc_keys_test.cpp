#include "platform/pc_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace glimro::platform {
namespace {

constexpr Key kAllKeys[] = {
    Key::enter, Key::esc,  Key::backspace, Key::tab,     Key::up,        Key::down, Key::left,
    Key::right, Key::home, Key::end,       Key::page_up, Key::page_down, Key::ins,  Key::del,
    Key::f1,    Key::f2,   Key::f3,        Key::f4,      Key::f5,        Key::f6,   Key::f7,
    Key::f8,    Key::f9,   Key::f10,       Key::f11,     Key::f12,
};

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
      const auto [it, added] = owner.emplace(code, key);
      EXPECT_TRUE(added || it->second == key) << std::hex << code << " is another key's too";
    }
  }
}

// DOS's character input hands out a key without a character as 00h and then
// its scan code: the keys that type no character, and every key with Alt,
// must have character code 00h and a scan code.
TEST(PcKeys, KeysWithoutACharacterHaveCharacterCodeZero) {
  for (Key key : kAllKeys) {
    const bool types_a_character = key == Key::enter || key == Key::esc || key == Key::backspace || key == Key::tab;
    for (Held held : kModifiers) {
      if (types_a_character && held != Held::alt) continue;
      SCOPED_TRACE(name(key, held));
      const KeyCode code = key_code(key, held);
      EXPECT_EQ(code & 0xFF, 0) << std::hex << code;
      EXPECT_NE(code >> 8, 0) << std::hex << code;
    }
  }
}

}  // namespace
}  // namespace glimro::platform
