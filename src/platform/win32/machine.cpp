// Windows as a machine: DOS over its files, the console (when a standard
// handle is one) as the screen and keyboard, and the break keys quieted;
// alone on a console of its own, the files it wrote told at the end.
#include <windows.h>

#include <memory>
#include <optional>
#include <utility>

#include "platform/dos_core.h"
#include "platform/win32/console.h"
#include "platform/win32/files.h"
#include "platform/win32/lone_console.h"
#include "platform/win32/written_files.h"

namespace glimro::platform {
namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

void sleep_for(uint32_t microseconds) { ::Sleep((microseconds + 999) / 1000); }

// What the host is told for the run, and put back after it; the last of
// the machine to go, after DOS has closed its files and the console has
// been restored: a program alone on its console says here what it wrote.
struct WindowsSettings final : HostSettings {
  // alone: standard input and output are the console, and no other
  // process is on it.
  explicit WindowsSettings(bool alone) : alone(alone) {}
  ~WindowsSettings() override {
    if (alone) farewell_on_console(written.summary(), break_keys);
  }

  QuietBreakKeys break_keys;
  WrittenFiles written;
  const bool alone;  // decided at the start: who joins the console later changes nothing
};

}  // namespace

std::unique_ptr<Machine> open_host_machine() {
  const bool input_is_console = is_console(::GetStdHandle(STD_INPUT_HANDLE));
  const bool output_is_console = is_console(::GetStdHandle(STD_OUTPUT_HANDLE));
  auto settings = std::make_unique<WindowsSettings>(input_is_console && output_is_console && only_process_on_console());
  const std::optional<ConsoleChoice> choice = choose_console(input_is_console, output_is_console);
  std::unique_ptr<HostConsole> console = choice ? open_console(*choice) : nullptr;
  std::unique_ptr<HostFiles> files = make_windows_files(&settings->break_keys, &settings->written);
  return std::make_unique<HostMachine>(std::move(settings), std::move(console), std::move(files), sleep_for);
}

}  // namespace glimro::platform
