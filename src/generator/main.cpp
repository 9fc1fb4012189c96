#include "generator/driver.h"

int main() {
  auto machine = glimro::platform::open_host_machine();
  const int status = glimro::generator::Driver(*machine).run();
  machine.reset();  // the terminal as it was found
  return status;
}
