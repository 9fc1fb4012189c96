// The line editor's keys: where the pause's keys come from (the keyboard
// BIOS, or the bytes of a redirected standard input), typed characters
// gathered into groups, and what each key's result does on the console.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "support/line_echo.h"
#include "support/line_editor.h"
#include "support/redirected_output.h"
#include "support/screen.h"

namespace glimro::support {

// Whether the standard handles are the console, as set at start-up.
struct ConsoleFlags {
  bool input = false;
  bool output = false;
};

class LineReader {
 public:
  LineReader(platform::Dos& dos, platform::Bios& bios, const ConsoleFlags& flags, Screen& screen, LineEcho& echo,
             RedirectedOutput& output)
      : dos_(dos), bios_(bios), flags_(flags), screen_(screen), echo_(echo), output_(output) {}

  // Keys until Enter; answers the line. The echo shows on the screen when
  // either standard handle is the console. Throws BreakKey on a break key
  // and fails at the end of redirected input.
  std::string read_line();

 private:
  platform::KeyCode next_key(const LineEditor& editor);
  // A byte of redirected standard input as a key.
  platform::KeyCode redirected_key();
  // A key from the keyboard, the cursor shown while the editor waits.
  platform::KeyCode keyboard_key(const LineEditor& editor);
  // The key's change to the line; a typed character takes with it those
  // typed after it that are waiting.
  EditResult apply(LineEditor& editor, platform::KeyCode key);

  platform::Dos& dos_;
  platform::Bios& bios_;
  const ConsoleFlags& flags_;
  Screen& screen_;
  LineEcho& echo_;
  // Written out before every key is read, so that the prompt is out
  // before the wait, and before the beep.
  RedirectedOutput& output_;
  // A key read ahead while gathering a group.
  std::optional<platform::KeyCode> pending_;
};

}  // namespace glimro::support
