// The web page as a machine: DOS over the folder the user gave the page, the
// terminal on the page as the screen and keyboard.
#include <emscripten.h>

#include <memory>

#include "platform/dos_core.h"
#include "platform/web/files.h"
#include "platform/web/terminal.h"

namespace glimro::platform {
namespace {

void sleep_for(uint32_t microseconds) { emscripten_sleep(microseconds / 1000); }

}  // namespace

// The page has nothing to be told for a run and put back after it: it
// outlives the program and keeps its own state.
std::unique_ptr<Machine> open_host_machine() {
  std::unique_ptr<HostConsole> terminal = open_page_terminal();
  std::unique_ptr<HostFiles> files = make_web_files(*terminal);
  return std::make_unique<HostMachine>(nullptr, std::move(terminal), std::move(files), sleep_for);
}

}  // namespace glimro::platform
