/*
 * Hands out a fixed list of signals, some present only where the platform defines them, as a view
 * of a constant array that outlives every caller.
 */
#include "platform/posix/ending_signals.h"

#include <signal.h>

namespace glimro::platform {
namespace {

constexpr int kEndingSignals[] = {
    SIGTERM,   SIGHUP,  SIGINT,  SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGTRAP,
    SIGSYS,    SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// The count varies with the platform, so each build checks it against the bound.
static_assert(sizeof kEndingSignals / sizeof kEndingSignals[0] <= kMostEndingSignals);

}  // namespace

std::span<const int> ending_signals() { return kEndingSignals; }

}  // namespace glimro::platform
