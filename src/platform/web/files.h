// DOS in a web page: the game's folder the user gave the page, and through
// PageTerminal, the terminal on the page.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace glimro::platform {

class PageTerminal;

// DOS over the folder the page hands the program (web/folder.js), which
// stands as the root of drive C:. Function 06h output and the keyboard
// functions go to the terminal, which must outlive the result.
std::unique_ptr<Dos> make_web_dos(PageTerminal& terminal);

}  // namespace glimro::platform
