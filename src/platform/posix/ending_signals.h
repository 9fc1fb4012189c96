// The signals whose default action ends the program and that a handler can
// catch, as the terminal's restore and the output written at a signal end
// both handle them.
#pragma once

#include <cstddef>
#include <span>

namespace glimro::platform {

// There are never more than this many: what each of them needs kept can
// live in an array of this size, which a signal handler may read.
inline constexpr size_t kMostEndingSignals = 24;

// The signals, the host's own among them where it has them (SIGPOLL,
// SIGPWR, SIGSTKFLT). SIGPIPE and SIGXFSZ are among them, though the
// machine ignores both, and a signal found ignored stays ignored.
// Async-signal-safe.
std::span<const int> ending_signals();

}  // namespace glimro::platform
