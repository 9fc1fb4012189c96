// DOS on Windows: the Win32 file API and, through WindowsConsole, its console.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace glimro::platform {

class WindowsConsole;

// DOS over the process's current directory, which stands as the root of
// drive C:. The console, when there is one, receives function 06h output
// and the keyboard functions; it must outlive the result.
std::unique_ptr<Dos> make_windows_dos(WindowsConsole* console);

}  // namespace glimro::platform
