#include <cstdio>

#include "generator/command_line.h"
#include "generator/driver.h"

int main(int argc, char** argv) {
  // Answered before the host is opened: no file and no terminal is touched.
  if (const auto text = glimro::generator::informational_text(argc, argv)) {
    const bool written = std::fwrite(text->data(), 1, text->size(), stdout) == text->size();
    return written && std::fflush(stdout) == 0 ? 0 : glimro::generator::Driver::status_failed;
  }
  auto machine = glimro::platform::open_host_machine();
  const int status = glimro::generator::Driver(*machine).run();
  machine.reset();  // the terminal as it was found
  return status;
}
