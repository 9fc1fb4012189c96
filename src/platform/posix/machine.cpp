// The POSIX host as a machine: DOS over its files, the terminal (when a
// standard handle is one) as the screen and keyboard, and what the host
// must be told so that a DOS program runs on it undisturbed.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "platform/dos_core.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/files.h"
#include "platform/posix/full_write.h"
#include "platform/posix/terminal.h"
#include "platform/unwritten_output.h"

namespace glimro::platform {
namespace {

void sleep_for(uint32_t microseconds) {
  timespec left{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The signals a DOS program never meets: SIGPIPE (a pipe whose reader has
// gone takes no more bytes, like a full disk) and SIGXFSZ (the file size
// limit, met as a short write). Ignored for the machine's life.
class QuietSignals {
 public:
  QuietSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &pipe_);
    ::sigaction(SIGXFSZ, &ignore, &file_size_);
  }
  ~QuietSignals() {
    ::sigaction(SIGPIPE, &pipe_, nullptr);
    ::sigaction(SIGXFSZ, &file_size_, nullptr);
  }
  QuietSignals(const QuietSignals&) = delete;
  QuietSignals& operator=(const QuietSignals&) = delete;

 private:
  struct sigaction pipe_ {};
  struct sigaction file_size_ {};
};

// The break keys of a terminal the program does not read. With both
// standard handles redirected the terminal stays as the user had it, and
// its Ctrl-C raises SIGINT; a DOS program would have seen only a key,
// which the pause alone reads. So SIGINT is recorded, nothing more: the
// standard input's next read gives way to it (files.h), and a break that
// no read follows (one during the work path) changes nothing. Installed
// without SA_RESTART, so that a read the pause waits in is interrupted.
//
// A program started with SIGINT ignored (a background job) keeps it so.
// While the terminal is open (a standard handle is the terminal, in raw
// mode), its Ctrl-C is a key and SIGINT can only come from another
// process: then this is not installed, and the terminal's own handler puts
// the terminal back and ends the program, as it does for SIGTERM.
volatile sig_atomic_t g_break_recorded = 0;

extern "C" void record_break(int) { g_break_recorded = 1; }

class BreakSignal {
 public:
  BreakSignal() = default;
  void install() {
    if (::sigaction(SIGINT, nullptr, &previous_) != 0) return;
    if (!(previous_.sa_flags & SA_SIGINFO) && previous_.sa_handler == SIG_IGN) return;
    struct sigaction record {};
    record.sa_handler = record_break;
    sigemptyset(&record.sa_mask);
    installed_ = ::sigaction(SIGINT, &record, nullptr) == 0;
  }
  ~BreakSignal() {
    if (installed_) ::sigaction(SIGINT, &previous_, nullptr);
  }
  BreakSignal(const BreakSignal&) = delete;
  BreakSignal& operator=(const BreakSignal&) = delete;

  // Where a break is recorded; null when SIGINT is not handled here.
  volatile sig_atomic_t* record() const { return installed_ ? &g_break_recorded : nullptr; }

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

// The console's output that was gathered and not yet written goes out when
// a signal ends the program, as it would have if every character had been
// written at once; then the signal goes on to what was there before (the
// terminal's restore, or the default action). Installed last, so that it
// comes first. The signals that end the program (ending_signals.h); those
// found ignored stay ignored, and SIGINT where it is only recorded as a
// break.
struct sigaction g_before_output[kMostEndingSignals] {};

extern "C" void write_out_and_go_on(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (const UnwrittenOutput* output = UnwrittenOutput::enrolled()) {
    const std::span<const uint8_t> left = output->left_at_signal();
    // As much as standard output takes within a second.
    write_fully(STDOUT_FILENO, left.data(), left.size(), Patience::a_second);
  }
  const std::span<const int> ending = ending_signals();
  size_t i = 0;
  while (i < ending.size() && ending[i] != sig) ++i;
  if (i < ending.size()) {
    const struct sigaction& before = g_before_output[i];
    if (before.sa_flags & SA_SIGINFO) {
      before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(sig);
    } else {
      // The default action, once this handler has returned.
      ::sigaction(sig, &before, nullptr);
      ::raise(sig);
    }
  }
  errno = saved_errno;
}

class OutputAtSignalEnd;
// The handlers wait for the console's first gathered byte.
OutputAtSignalEnd* g_output_at_signal_end = nullptr;
bool g_sigint_is_a_break = false;

class OutputAtSignalEnd {
 public:
  OutputAtSignalEnd() = default;
  void install(bool sigint_is_a_break) {
    struct sigaction ours {};
    ours.sa_sigaction = write_out_and_go_on;
    ours.sa_flags = SA_SIGINFO;
    sigemptyset(&ours.sa_mask);
    const std::span<const int> ending = ending_signals();
    for (int sig : ending) sigaddset(&ours.sa_mask, sig);
    for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&ours.sa_mask, sig);
    // One call a signal, installing and answering what was there; a
    // second puts back one found ignored. One that comes between writes
    // out early and is then ignored all the same.
    for (size_t i = 0; i < ending.size(); ++i) {
      const int sig = ending[i];
      if (sig == SIGINT && sigint_is_a_break) continue;
      if (::sigaction(sig, &ours, &g_before_output[i]) != 0) continue;
      const struct sigaction& before = g_before_output[i];
      if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) {
        ::sigaction(sig, &before, nullptr);
        continue;
      }
      handled_[i] = true;
    }
  }
  // What came after (the terminal's own restore, removed before this) is
  // left as it is.
  ~OutputAtSignalEnd() {
    if (g_output_at_signal_end == this) {
      UnwrittenOutput::when_next_enrolled(nullptr);
      g_output_at_signal_end = nullptr;
    }
    // One call a signal; a second only where something came after this
    // and is still there.
    const std::span<const int> ending = ending_signals();
    for (size_t i = 0; i < ending.size(); ++i) {
      struct sigaction now {};
      if (!handled_[i] || ::sigaction(ending[i], &g_before_output[i], &now) != 0) continue;
      if (!(now.sa_flags & SA_SIGINFO) || now.sa_sigaction != write_out_and_go_on) {
        ::sigaction(ending[i], &now, nullptr);
      }
    }
  }
  OutputAtSignalEnd(const OutputAtSignalEnd&) = delete;
  OutputAtSignalEnd& operator=(const OutputAtSignalEnd&) = delete;

 private:
  bool handled_[kMostEndingSignals]{};
};

void install_output_at_signal_end() {
  if (g_output_at_signal_end) g_output_at_signal_end->install(g_sigint_is_a_break);
}

// DOS starts every program with its standard handles open. A descriptor 0, 1
// or 2 that the host left closed would otherwise go to the first file opened,
// and the console would read the game as keys or write into it: each closed
// one is opened on /dev/null, the host's NUL.
struct StandardHandles {
  StandardHandles() {
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      Descriptor null(::open("/dev/null", O_RDWR | O_NOCTTY));
      // Opened as the lowest closed number, it is the handle already.
      if (null.get() == fd) {
        null.release();
      } else if (null.get() >= 0) {
        ::dup2(null.get(), fd);
      }
    }
  }
};

// What the host is told for the run, and put back after it.
struct PosixSettings final : HostSettings {
  StandardHandles standard_handles;
  QuietSignals signals;
  BreakSignal break_signal;  // only where no terminal is open
  OutputAtSignalEnd output_at_signal_end;
};

}  // namespace

std::unique_ptr<Machine> open_host_machine() {
  auto settings = std::make_unique<PosixSettings>();
  const std::optional<ConsoleChoice> choice =
      choose_console(::isatty(standard_input) == 1, ::isatty(standard_output) == 1);
  std::unique_ptr<HostConsole> terminal = choice ? open_terminal(*choice) : nullptr;
  if (!terminal) settings->break_signal.install();
  g_sigint_is_a_break = settings->break_signal.record() != nullptr;
  g_output_at_signal_end = &settings->output_at_signal_end;
  UnwrittenOutput::when_next_enrolled(install_output_at_signal_end);
  const bool keyboard = terminal && choice->keyboard;
  const bool screen = terminal && choice->screen == ConsoleScreen::standard_output;
  std::unique_ptr<HostFiles> files = make_posix_files(keyboard, screen, settings->break_signal.record());
  return std::make_unique<HostMachine>(std::move(settings), std::move(terminal), std::move(files), sleep_for);
}

}  // namespace glimro::platform
