// A host's console as the program meets it: the PC's screen and keyboard,
// and DOS's console device over them; and which console the program has.
//
// Each host's console is its primitives (a ScreenHost: the POSIX terminal's
// descriptors, the Windows console's handles, the page's line to xterm.js)
// under the one PC screen (PcScreenConsole, pc_screen.h). What the console
// is for a run, the host's or none, is chosen once for every host, here.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace glimro::platform {

// The console's screen and keyboard as functions 06h and 0Ch reach them.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Function 06h on the screen: teletype output at the cursor (CR, LF, BEL
  // and BS act as on the PC), moving the cursor.
  virtual void teletype(uint8_t ch) = 0;
  // Function 0Ch, AL=00h: keys typed ahead are dropped.
  virtual void discard_typed_keys() = 0;
  // Function 07h: one character, without echo; an extended key gives 00h
  // and its scan code on the next call.
  virtual uint8_t read_char() = 0;
};

// A host's console: the BIOS's screen and keyboard and DOS's console device
// in one, as every host opens it.
class HostConsole : public Bios, public ConsoleDevice {};

// Where the console's screen is written.
enum class ConsoleScreen {
  standard_output,  // standard output is the console
  apart,            // standard output goes elsewhere: the console's own screen
};

// What the program's console is, given which standard handles the host
// found to be its console.
struct ConsoleChoice {
  bool keyboard = false;  // standard input is the console's keyboard
  ConsoleScreen screen = ConsoleScreen::standard_output;
};

// The console for a run:
// - both standard handles the console: its keyboard and its screen;
// - one of them redirected: the console still, through the one that is
//   not; with standard output redirected, the screen is opened apart, so
//   that the line editor's echo shows where the user types;
// - neither: none (nullopt). The BIOS then has no screen, and DOS only its
//   standard handles.
std::optional<ConsoleChoice> choose_console(bool input_is_console, bool output_is_console);

}  // namespace glimro::platform
