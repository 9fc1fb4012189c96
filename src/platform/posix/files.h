// DOS on a POSIX host: the host's files under the DOS core, and through the
// terminal, when there is one, its console.
#pragma once

#include <memory>

#include "platform/dos_core.h"
#include "platform/platform.h"

namespace glimro::platform {

// The host's files below its current directory, which stands as the root of
// drive C:. Standard input and output are the console where said.
std::unique_ptr<HostFiles> make_posix_files(bool input_is_terminal, bool output_is_terminal);

// DOS over the host's files. The console, when there is one, receives
// function 06h output and the keyboard functions while the standard handle
// concerned is a terminal; it must outlive the result.
std::unique_ptr<Dos> make_posix_dos(ConsoleDevice* console);

}  // namespace glimro::platform
