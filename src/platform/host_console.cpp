/*
 * Turns two handle checks into one console choice, or none.
 */
#include "platform/host_console.h"

namespace glimro::platform {

std::optional<ConsoleChoice> choose_console(bool input_is_console, bool output_is_console) {
  if (!input_is_console && !output_is_console) return std::nullopt;
  ConsoleChoice choice;
  // False when only output is the console; a choice is still returned.
  choice.keyboard = input_is_console;
  choice.screen = output_is_console ? ConsoleScreen::standard_output : ConsoleScreen::apart;
  return choice;
}

}  // namespace glimro::platform
