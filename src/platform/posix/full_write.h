// Writing all of a few bytes to a descriptor, from the program's flow or
// from a signal handler.
#pragma once

#include <cstddef>

namespace glimro::platform {

// How long a write waits for a descriptor that takes nothing: the
// program's own output as long as it takes, as DOS waited for its console;
// what a signal handler writes a second, so that a stalled terminal or pipe
// cannot keep the program from ending.
enum class Patience : bool { as_long_as_it_takes, a_second };

// Writes all of it, or as much as the descriptor takes with that patience;
// one made non-blocking is waited for. Async-signal-safe.
void write_fully(int fd, const void* bytes, size_t count, Patience patience = Patience::a_second);

}  // namespace glimro::platform
