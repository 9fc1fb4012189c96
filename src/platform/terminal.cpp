/*
 * Never opens a terminal: whatever the two flags, callers get null.
 */
#include "platform/terminal.h"

namespace glimro::platform {

std::unique_ptr<Terminal> Terminal::open_if_any(bool, bool) { return nullptr; }

}  // namespace glimro::platform
