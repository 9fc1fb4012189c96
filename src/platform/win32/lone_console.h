// glimro.exe started with a double-click: Windows gives it a console of its
// own, which closes the moment it ends. The original left its user at the
// prompt of the shell the program came from; here there is none, and a
// user would see neither the work path's result nor anything after the
// rejection path's prompt. So a program alone on its console tells, at its
// very end, which files it wrote, and waits for a key before the window
// goes. Started from a command prompt (another process on the console) or
// with a standard handle redirected, it ends as the original did.
#pragma once

#include <string_view>

namespace glimro::platform {

class QuietBreakKeys;

// This process is the only one on its console (none when it has none).
bool only_process_on_console();

// After everything the program showed: `line` on a line of its own, then,
// as the key wait does, "Hit any key to return to system" after a blank
// line, a moment's delay, and one key read (keys typed before dropped; a
// break key counts as a key). `breaks` brings Ctrl-Break, and Ctrl-C where
// the console makes it a signal.
void farewell_on_console(std::string_view line, QuietBreakKeys& breaks);

}  // namespace glimro::platform
