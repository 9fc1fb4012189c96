// What MS-DOS does whatever the host it runs on, shared by every host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace glimro::platform {

// DOS upper-cases names letter by letter: a to z become A to Z, and no other
// byte changes (code page 437's accented letters keep their case).
constexpr char upper(char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch; }

inline constexpr uint16_t largest_count = 0xFFFF;  // CX of functions 3Fh and 40h
inline constexpr uint8_t drive_c = 2;              // the only drive, as function 19h numbers it

// The BIOS of a PC with no screen to show: standard input and output are
// both redirected, so the console never asks for a key.
class NoScreen final : public Bios {
 public:
  // The host's way of doing nothing for a while.
  using Sleep = void (*)(uint32_t microseconds);
  explicit NoScreen(Sleep sleep) : sleep_(sleep) {}

  VideoState video_state() override { return {}; }  // 80 by 25, cursor at 1,1
  void set_text_mode() override {}
  void set_cursor(uint16_t, uint16_t) override {}
  void set_cursor_shape(CursorShape) override {}
  void write_char(uint16_t, uint16_t, uint8_t, uint8_t) override {}
  void scroll_up(uint16_t, uint16_t) override {}
  bool key_waiting() override { return false; }
  KeyCode read_key() override { return 0x1C0D; }  // Enter
  void wait(uint32_t microseconds) override { sleep_(microseconds); }

 private:
  Sleep sleep_;
};

}  // namespace glimro::platform
