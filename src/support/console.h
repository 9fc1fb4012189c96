// The console: the PC's text screen and keyboard, or standard output and
// standard input where they are redirected. Lines under the fit rule, the
// pause, and the console's state between them. Where a character goes is
// the screen's (screen.h) or the redirected output's (redirected_output.h);
// the line editor's keys are the line reader's (line_reader.h), its echo
// the line echo's (line_echo.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/line_echo.h"
#include "support/line_reader.h"
#include "support/redirected_output.h"
#include "support/screen.h"

namespace glimro::support {

class Console {
 public:
  Console(platform::Dos& dos, platform::Bios& bios)
      : dos_(dos),
        screen_(bios),
        echo_(screen_),
        redirected_(dos),
        reader_(dos, bios, flags_, screen_, echo_, redirected_) {}

  // Start-up: which standard handles are the console. Writes nothing; the
  // screen is first looked at when something is shown on it.
  void setup();
  bool input_is_console() const { return flags_.input; }
  bool output_is_console() const { return flags_.output; }
  // True once anything has been shown on the screen.
  bool used() const { return screen_.used(); }

  // The string under the fit rule, then a line end when asked.
  void print(std::string_view s, bool line_end);
  // "? ", one line read with the line editor, one string field taken from
  // it; a refused line gets "Redo from start" and a new attempt. Throws
  // BreakKey on a break key and fails at the end of redirected input.
  std::string pause();
  // At the program end: the cursor where the last character went, with the
  // shape it had at start-up; the function-key line gone.
  void restore();

  // What the console gathered for redirected standard output goes out.
  // Due at every end of the program.
  void flush() { redirected_.flush(); }

  // The driver writes its report straight to standard output (function
  // 06h); on the screen that writes at the cursor and moves it. What the
  // console gathered goes out first.
  void before_direct_output();
  void after_direct_output();

 private:
  // Console output: to the screen, or to redirected standard output.
  void put(uint8_t ch);
  void write(std::string_view text);
  void line_end();

  platform::Dos& dos_;
  ConsoleFlags flags_;
  Screen screen_;
  LineEcho echo_;
  RedirectedOutput redirected_;
  LineReader reader_;
};

}  // namespace glimro::support
