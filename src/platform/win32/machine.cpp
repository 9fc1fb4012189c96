// Windows as a machine: DOS over its files, the console (when a standard
// handle is one) as the screen and keyboard, and the break keys quieted.
#include <windows.h>

#include <memory>
#include <utility>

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

// What the host is told for the run, and put back after it.
struct WindowsSettings final : HostSettings {
  QuietBreakKeys break_keys;
};

}  // namespace

std::unique_ptr<Machine> open_host_machine() {
  auto settings = std::make_unique<WindowsSettings>();
  std::unique_ptr<WindowsConsole> console = WindowsConsole::open_if_any(is_console(::GetStdHandle(STD_INPUT_HANDLE)),
                                                                        is_console(::GetStdHandle(STD_OUTPUT_HANDLE)));
  std::unique_ptr<HostFiles> files = make_windows_files(&settings->break_keys);
  return std::make_unique<HostMachine>(std::move(settings), std::move(console), std::move(files), sleep_for);
}

}  // namespace glimro::platform
