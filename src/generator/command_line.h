// The two arguments glimro answers, each only as the sole argument: --help
// and --version. The program it ports ignored its command line, and glimro
// ignores every other one as it did; but a user who asks for help in the
// wrong directory should not get the prompt and an empty KEEN1.EXE.
#pragma once

#include <optional>
#include <string_view>

namespace glimro::generator {

// The text to print instead of running, for a command line of exactly
// `--help` or `--version` after the program's name; nothing for any other.
std::optional<std::string_view> informational_text(int argc, const char* const* argv);

}  // namespace glimro::generator
