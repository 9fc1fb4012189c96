// DOS in a web page: the folder the user gave the page as the DOS core's
// host files, and the terminal on the page (terminal.h) as CON.
#pragma once

#include <memory>

#include "platform/dos_core.h"

namespace glimro::platform {

// The folder the page hands the program (web/folder.js), which stands as
// the root of drive C:. Standard input, output and error are CON, the
// terminal, which must outlive the result.
std::unique_ptr<HostFiles> make_web_files(ConsoleDevice& terminal);

}  // namespace glimro::platform
