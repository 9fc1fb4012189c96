// Windows as a machine: DOS over its files, the console (when a standard
// handle is one) as the screen and keyboard, and the break keys quieted.
#include <windows.h>

#include <memory>

#include "platform/dos_core.h"
#include "platform/win32/console.h"
#include "platform/win32/files.h"

namespace glimro::platform {
namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

void sleep_for(uint32_t microseconds) { ::Sleep((microseconds + 999) / 1000); }

class WindowsMachine final : public Machine {
 public:
  WindowsMachine()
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
  NoScreen no_screen_{sleep_for};
};

}  // namespace

std::unique_ptr<Machine> open_host_machine() { return std::make_unique<WindowsMachine>(); }

}  // namespace glimro::platform
