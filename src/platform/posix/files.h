// DOS on a POSIX host: the host's files and, through Terminal, its terminal.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace glimro::platform {

class Terminal;

// DOS over the host's current directory, which stands as the root of drive
// C:. The terminal, when there is one, receives function 06h output and the
// keyboard functions; it must outlive the result.
std::unique_ptr<Dos> make_posix_dos(Terminal* terminal);

}  // namespace glimro::platform
