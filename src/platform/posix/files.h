// DOS on a POSIX host: the host's files under the DOS core, and through the
// terminal, when there is one, its console.
#pragma once

#include <signal.h>

#include <memory>

#include "platform/dos_core.h"
#include "platform/platform.h"

namespace glimro::platform {

// The host's files below its current directory, which stands as the root of
// drive C:. Standard input and output are the console where said. `breaks`,
// when given, is where a SIGINT handler records a break key (any value but
// 0): a read of the standard input then gives way to it, and take_break
// takes it. It must outlive the result.
std::unique_ptr<HostFiles> make_posix_files(bool input_is_terminal, bool output_is_terminal,
                                            volatile sig_atomic_t* breaks = nullptr);

// DOS over the host's files. The console, when there is one, receives
// function 06h output and the keyboard functions while the standard handle
// concerned is a terminal; it must outlive the result. `breaks` as above.
std::unique_ptr<Dos> make_posix_dos(ConsoleDevice* console, volatile sig_atomic_t* breaks = nullptr);

}  // namespace glimro::platform
