// Windows as a machine: DOS over its files, the console (when a standard
// handle is one) as the screen and keyboard, and the break keys quieted.
#include <windows.h>

#include <memory>

#include "platform/win32/console.h"
#include "platform/win32/files.h"

namespace glimro::platform {
namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// The BIOS of a PC with no screen to show: standard input and output are
// both redirected, so the console never asks for a key.
class NoScreen final : public Bios {
 public:
  VideoState video_state() override { return {}; }  // 80 by 25, cursor at 1,1
  void set_text_mode() override {}
  void set_cursor(uint16_t, uint16_t) override {}
  void set_cursor_shape(CursorShape) override {}
  void write_char(uint16_t, uint16_t, uint8_t, uint8_t) override {}
  void scroll_up(uint16_t, uint16_t) override {}
  bool key_waiting() override { return false; }
  KeyCode read_key() override { return 0x1C0D; }  // Enter
  void wait(uint32_t microseconds) override { ::Sleep((microseconds + 999) / 1000); }
};

class HostMachine final : public Machine {
 public:
  HostMachine()
      : console_(WindowsConsole::open_if_any(is_console(::GetStdHandle(STD_INPUT_HANDLE)),
                                             is_console(::GetStdHandle(STD_OUTPUT_HANDLE)))),
        dos_(make_windows_dos(console_.get())) {}

  Dos& dos() override { return *dos_; }
  Bios& bios() override {
    if (console_) return *console_;
    return no_screen_;
  }

 private:
  // Destroyed in reverse: DOS, then the console (its modes restored), then
  // the break keys' handler.
  QuietBreakKeys break_keys_;
  std::unique_ptr<WindowsConsole> console_;
  std::unique_ptr<Dos> dos_;
  NoScreen no_screen_;
};

}  // namespace

std::unique_ptr<Machine> open_host_machine() { return std::make_unique<HostMachine>(); }

}  // namespace glimro::platform
