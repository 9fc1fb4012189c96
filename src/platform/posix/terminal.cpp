// The host's terminal as the PC's text screen and keyboard: its
// descriptors, raw mode and its restore, and the signals that end the
// program with the terminal put back. What is drawn and how keys are read
// is the ECMA-48 terminal's (ansi_terminal.h), over the line kept here.
//
// The PC's screen was the program's alone and never changed size; a
// terminal is shared with the shell and its window can be resized. So:
// - every signal whose default ends the program puts the terminal back
//   first, then ends it as the default would;
// - a stop (SIGTSTP) puts the terminal back as it was found, then stops;
//   on continuing (SIGCONT) raw mode is set again and the screen counts as
//   changed, so that the console draws what it shows anew;
// - a resize (SIGWINCH) counts as a change of the screen too;
// - keys typed while a shell was still starting the program went through
//   the terminal's cooked mode, and are read back as they were typed.
// The handlers only set flags, write fixed bytes, set the terminal's modes
// and raise signals; a change reaches the program's own flow through a pipe
// that the wait for keys watches, and the drawing is done there.
//
// Characters go out in UTF-8 when the locale's character set (LC_ALL,
// LC_CTYPE or LANG, the first one set) is UTF-8, otherwise in ASCII. The
// terminal is in raw mode without output processing, so every byte arrives
// as written. Keys are read the same whatever the locale: terminals send
// UTF-8 even where none is set (key_decoder.h).

#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ansi_terminal.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/full_write.h"
#include "platform/pc_screen.h"

namespace glimro::platform {

namespace {

// Those that end the program (ending_signals.h), and those of job control
// and of the window: a stop, a continue, a resize.
constexpr int kScreenSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr size_t kScreenCount = sizeof kScreenSignals / sizeof kScreenSignals[0];
constexpr size_t kMostSignals = kMostEndingSignals + kScreenCount;

size_t signal_count() { return ending_signals().size() + kScreenCount; }

int signal_at(size_t i) {
  const std::span<const int> ending = ending_signals();
  return i < ending.size() ? ending[i] : kScreenSignals[i - ending.size()];
}

// What a signal handler needs to put the terminal back. There is one
// terminal per process, so this is process-wide; the handler reads it, the
// open terminal keeps it current. The flags say which modes the terminal
// must be brought out of now.
struct SavedTerminal {
  int fd = -1;
  termios modes{};
  termios raw{};  // the program's modes
};

struct RestoreRecord {
  volatile sig_atomic_t active = 0;
  int screen_fd = -1;
  SavedTerminal ttys[2];
  int tty_count = 0;
  volatile sig_atomic_t margins_set = 0;
  volatile sig_atomic_t pen_set = 0;
  volatile sig_atomic_t shape_set = 0;
  volatile sig_atomic_t cursor_hidden = 0;
  volatile sig_atomic_t shape_found = 0;
  volatile sig_atomic_t key_line_row = 0;
  volatile sig_atomic_t keypad_set = 0;
  volatile sig_atomic_t meta_set = 0;
  volatile sig_atomic_t end_row = 0;
  // A byte written to changed_write tells the wait for keys that the screen
  // changed; changed_read is what it watches.
  int changed_read = -1;
  int changed_write = -1;
  struct sigaction previous[kMostSignals] {};
  bool handled[kMostSignals]{};
};

RestoreRecord g_restore;

void clear_restore_flags() {
  g_restore.margins_set = 0;
  g_restore.pen_set = 0;
  g_restore.shape_set = 0;
  g_restore.cursor_hidden = 0;
  g_restore.key_line_row = 0;
  g_restore.keypad_set = 0;
  g_restore.meta_set = 0;
  g_restore.end_row = 0;
}

// Puts the terminal back as the program found it: what the screen shows
// of the program's modes, then the terminal's modes. Async-signal-safe.
void put_terminal_back() {
  const int fd = g_restore.screen_fd;
  if (fd >= 0) {
    TerminalModes set;
    set.margins = g_restore.margins_set != 0;
    set.pen = g_restore.pen_set != 0;
    set.shape = g_restore.shape_set != 0;
    set.cursor_hidden = g_restore.cursor_hidden != 0;
    set.shape_found = static_cast<uint8_t>(g_restore.shape_found);
    set.key_line_row = static_cast<uint16_t>(g_restore.key_line_row);
    set.keypad = g_restore.keypad_set != 0;
    set.meta_escape = g_restore.meta_set != 0;
    set.end_row = static_cast<uint16_t>(g_restore.end_row);
    char bytes[terminal_restore_size];
    write_fully(fd, bytes, terminal_restore_sequence(set, bytes));
  }
  for (int i = 0; i < g_restore.tty_count; ++i) {
    while (::tcsetattr(g_restore.ttys[i].fd, TCSANOW, &g_restore.ttys[i].modes) < 0 && errno == EINTR) {
    }
  }
}

// The same, once and for good. Used by the signal handlers and at exit as
// well as by the terminal's destructor.
void restore_terminal() {
  if (!g_restore.active) return;
  g_restore.active = 0;
  put_terminal_back();
}

// The program's raw mode again. Async-signal-safe.
void set_raw_modes() {
  for (int i = 0; i < g_restore.tty_count; ++i) {
    // TCSANOW: keys typed ahead stay for the program to read.
    while (::tcsetattr(g_restore.ttys[i].fd, TCSANOW, &g_restore.ttys[i].raw) < 0 && errno == EINTR) {
    }
  }
}

// What a byte in the pipe says.
constexpr char kResized = 1;
constexpr char kContinued = 2;

// The screen changed: the wait for keys wakes up. Async-signal-safe.
void tell_screen_changed(char byte) {
  if (g_restore.changed_write < 0) return;
  // A full pipe already holds the news.
  [[maybe_unused]] const ssize_t w = ::write(g_restore.changed_write, &byte, 1);
}

size_t index_of(int sig) {
  for (size_t i = 0; i < signal_count(); ++i) {
    if (signal_at(i) == sig) return i;
  }
  return signal_count();
}

extern "C" void restore_and_reraise(int sig) {
  const int saved_errno = errno;
  restore_terminal();
  // What was there before (the default action, as a rule) takes the signal
  // raised again, and ends the program as it would have without the
  // terminal. A fault raised so is also met again when the faulting
  // instruction runs again.
  const size_t i = index_of(sig);
  if (i < signal_count()) ::sigaction(sig, &g_restore.previous[i], nullptr);
  ::raise(sig);
  errno = saved_errno;
}

extern "C" void stop_restored(int sig) {
  const int saved_errno = errno;
  if (g_restore.active) {
    put_terminal_back();
    clear_restore_flags();
  }
  // Stops as the default action does, and returns once continued.
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(sig, &stop, &ours);
  sigset_t only, old;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::raise(sig);
  ::sigprocmask(SIG_UNBLOCK, &only, &old);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  ::sigaction(sig, &ours, nullptr);
  // Raw mode again, and everything drawn anew. Also where the stop never
  // came: a process group with no shell to continue it is not stopped.
  if (g_restore.active) set_raw_modes();
  tell_screen_changed(kContinued);
  errno = saved_errno;
}

extern "C" void continued(int) {
  const int saved_errno = errno;
  // Continued in the background, setting the modes stops the program again
  // (SIGTTOU) until it is brought to the foreground.
  if (g_restore.active) set_raw_modes();
  tell_screen_changed(kContinued);
  errno = saved_errno;
}

extern "C" void resized(int) {
  const int saved_errno = errno;
  tell_screen_changed(kResized);
  errno = saved_errno;
}

extern "C" void restore_at_exit() { restore_terminal(); }

void block_signals(sigset_t& old) {
  sigset_t set;
  sigemptyset(&set);
  for (size_t i = 0; i < signal_count(); ++i) sigaddset(&set, signal_at(i));
  ::sigprocmask(SIG_BLOCK, &set, &old);
}

bool ignored(const struct sigaction& action) { return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN; }

// One call a signal, which installs the handler and answers what was there;
// a second only for a signal found ignored. Called with the signals blocked,
// so that none meets the handler meanwhile.
void install_handlers() {
  for (size_t i = 0; i < signal_count(); ++i) {
    const int sig = signal_at(i);
    g_restore.handled[i] = false;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    for (size_t j = 0; j < signal_count(); ++j) sigaddset(&sa.sa_mask, signal_at(j));
    switch (sig) {
      case SIGTSTP:
        sa.sa_handler = stop_restored;
        break;
      case SIGCONT:
        sa.sa_handler = continued;
        sa.sa_flags = SA_RESTART;
        break;
      case SIGWINCH:
        sa.sa_handler = resized;
        sa.sa_flags = SA_RESTART;
        break;
      default:
        sa.sa_handler = restore_and_reraise;
        sa.sa_flags = SA_RESETHAND;
        break;
    }
    if (::sigaction(sig, &sa, &g_restore.previous[i]) != 0) continue;
    // A signal the program was started with ignored (nohup, a shell
    // without job control) stays ignored.
    if (ignored(g_restore.previous[i])) {
      ::sigaction(sig, &g_restore.previous[i], nullptr);
      continue;
    }
    g_restore.handled[i] = true;
  }
}

void remove_handlers() {
  for (size_t i = 0; i < signal_count(); ++i) {
    if (g_restore.handled[i]) ::sigaction(signal_at(i), &g_restore.previous[i], nullptr);
    g_restore.handled[i] = false;
  }
}

bool mentions_utf8(const char* value) {
  std::string v;
  for (const char* p = value; *p; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != '-') v += c;
  }
  return v.find("utf8") != std::string::npos;
}

// The character set of the locale the user set, by its name alone: the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty decides.
bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return mentions_utf8(v);
  }
  return false;
}

bool is_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

int access_mode(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : (flags & O_ACCMODE);
}

bool same_device(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// The keys the terminal held when the program took it. They went through
// the modes it was found in (a shell starting a program leaves it in cooked
// mode), which turned the Enter key's CR into LF where ICRNL was set, a
// Ctrl-J's LF into CR where INLCR was, and in canonical mode the end-of-file
// key (Ctrl-D) into a NUL; the rest came after, untouched.
struct TypedAhead {
  size_t count = 0;
  bool cr_became_lf = false;
  bool lf_became_cr = false;
  uint8_t eof_became_nul = 0;  // the end-of-file key; 0 where none was taken
};

// Asked once raw mode is set: the count is then of every byte held, the
// line under way and the end-of-file keys included, as canonical mode does
// not count them.
TypedAhead keys_typed_ahead(int key_fd, const termios& found) {
  TypedAhead t;
  int queued = 0;
  if (::ioctl(key_fd, FIONREAD, &queued) == 0 && queued > 0) t.count = static_cast<size_t>(queued);
  t.cr_became_lf = (found.c_iflag & ICRNL) && !(found.c_iflag & IGNCR);
  t.lf_became_cr = (found.c_iflag & INLCR) != 0;
  if ((found.c_lflag & ICANON) && found.c_cc[VEOF] != _POSIX_VDISABLE) t.eof_became_nul = found.c_cc[VEOF];
  return t;
}

// The terminal's descriptors as the line to it.
class PosixLine final : public TerminalLine {
 public:
  // key_fd: the keyboard, -1 when standard input is not the terminal;
  // screen_fd: the screen, -1 when there is none to write to; reply_fd:
  // where the answer to the position request comes; typed_ahead: what the
  // keyboard held when the program took it.
  PosixLine(int key_fd, int screen_fd, int reply_fd, TypedAhead typed_ahead)
      : key_fd_(key_fd), screen_fd_(screen_fd), reply_fd_(reply_fd), typed_ahead_(typed_ahead) {}

  void write(std::string_view bytes, const TerminalModes& underway, const TerminalModes& in_force) override {
    if (screen_fd_ < 0) return;
    // While bytes are on their way, a signal restores whatever they may
    // set; once written, exactly what is in force.
    if (underway.margins) g_restore.margins_set = 1;
    if (underway.pen) g_restore.pen_set = 1;
    if (underway.shape) g_restore.shape_set = 1;
    if (underway.cursor_hidden) g_restore.cursor_hidden = 1;
    if (underway.key_line_row != 0) g_restore.key_line_row = underway.key_line_row;
    if (underway.keypad) g_restore.keypad_set = 1;
    if (underway.meta_escape) g_restore.meta_set = 1;
    if (underway.end_row > g_restore.end_row) g_restore.end_row = underway.end_row;
    g_restore.shape_found = in_force.shape_found;
    write_fully(screen_fd_, bytes.data(), bytes.size(), Patience::as_long_as_it_takes);
    g_restore.margins_set = in_force.margins;
    g_restore.pen_set = in_force.pen;
    g_restore.shape_set = in_force.shape;
    g_restore.cursor_hidden = in_force.cursor_hidden;
    g_restore.key_line_row = in_force.key_line_row;
    g_restore.keypad_set = in_force.keypad;
    g_restore.meta_set = in_force.meta_escape;
    g_restore.end_row = in_force.end_row;
  }

  Received receive(Input from, uint8_t* into, size_t size, int timeout_ms) override {
    using Kind = Received::Kind;
    const int fd = from == Input::keyboard ? key_fd_ : reply_fd_;
    pollfd pfd[2] = {{fd, POLLIN, 0}, {g_restore.changed_read, POLLIN, 0}};
    const int r = ::poll(pfd, g_restore.changed_read >= 0 ? 2 : 1, timeout_ms);
    if (r < 0) return {errno == EINTR ? Kind::interrupted : Kind::gone, 0};
    if (r == 0) return {Kind::timed_out, 0};
    if (pfd[1].revents & POLLIN) {
      char news[64];
      bool continued = false;
      ssize_t n;
      while ((n = ::read(g_restore.changed_read, news, sizeof news)) > 0) {
        for (ssize_t i = 0; i < n; ++i) continued = continued || news[i] == kContinued;
      }
      return {continued ? Kind::continued : Kind::changed, 0};
    }
    const ssize_t n = ::read(fd, into, size);
    if (n > 0 && fd == key_fd_) as_typed(into, static_cast<size_t>(n));
    if (n > 0) return {Kind::bytes, static_cast<size_t>(n)};
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return {Kind::interrupted, 0};
    return {Kind::gone, 0};  // end of file: the terminal hung up
  }

  void discard_input() override {
    if (key_fd_ >= 0) ::tcflush(key_fd_, TCIFLUSH);
    typed_ahead_.count = 0;
  }

  TerminalSize size() override {
    TerminalSize size;
    winsize ws{};
    const int size_fd = screen_fd_ >= 0 ? screen_fd_ : key_fd_;
    if (size_fd >= 0 && ::ioctl(size_fd, TIOCGWINSZ, &ws) == 0) {
      size.columns = ws.ws_col;
      size.rows = ws.ws_row;
    }
    return size;
  }

  Clock::time_point now() override { return Clock::now(); }

  void sleep(uint32_t microseconds) override {
    timespec left{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

 private:
  // The keys typed ahead, as they were typed: an LF among them is the
  // Enter key, never a Ctrl-J, where the modes found made CR into LF.
  void as_typed(uint8_t* bytes, size_t n) {
    const size_t cooked = std::min(n, typed_ahead_.count);
    for (size_t i = 0; i < cooked; ++i) {
      if (bytes[i] == '\n' && typed_ahead_.cr_became_lf) {
        bytes[i] = '\r';
      } else if (bytes[i] == '\r' && typed_ahead_.lf_became_cr) {
        bytes[i] = '\n';
      } else if (bytes[i] == 0 && typed_ahead_.eof_became_nul != 0) {
        bytes[i] = typed_ahead_.eof_became_nul;
      }
    }
    typed_ahead_.count -= cooked;
  }

  const int key_fd_;
  const int screen_fd_;
  const int reply_fd_;
  TypedAhead typed_ahead_;
};

// The pipe a signal handler writes to when the screen changed, in guards;
// the handlers find its numbers in the restore record.
struct ChangePipe {
  Descriptor read;
  Descriptor write;
};

class HostTerminal final : public PcScreenConsole {
 public:
  HostTerminal(int key_fd, int screen_fd, int reply_fd, Descriptor owned, ChangePipe changes, TypedAhead typed_ahead,
               const AnsiTerminal::Options& options)
      : PcScreenConsole(ansi_),
        owned_(std::move(owned)),
        changes_(std::move(changes)),
        line_(key_fd, screen_fd, reply_fd, typed_ahead),
        ansi_(line_, options) {}

  // The descriptors close after this, once no handler can reach them.
  ~HostTerminal() override {
    ansi_.finish();
    sigset_t old;
    block_signals(old);
    clear_restore_flags();
    restore_terminal();
    remove_handlers();
    g_restore.changed_read = -1;
    g_restore.changed_write = -1;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
  }

 private:
  Descriptor owned_;  // the screen, where it was opened here
  ChangePipe changes_;
  PosixLine line_;
  AnsiTerminal ansi_;
};

// Raw mode: every key reaches the program as it is typed, nothing echoes,
// no key raises a signal or stops the output, and output goes out untouched.
termios raw_modes(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// Where the screen is written, as chosen. With standard output
// redirected, standard input when it is open for writing too; else the
// process's controlling terminal, provided standard input is that one,
// opened into `owned`.
int screen_descriptor(ConsoleScreen screen, Descriptor& owned) {
  if (screen == ConsoleScreen::standard_output) return STDOUT_FILENO;
  const int mode = access_mode(STDIN_FILENO);
  if (mode == O_WRONLY || mode == O_RDWR) return STDIN_FILENO;
  if (::tcgetsid(STDIN_FILENO) != -1) owned = Descriptor(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  return owned.get();
}

// The terminal modes found, once for each terminal device among these.
std::vector<SavedTerminal> modes_found(int key_fd, int output_fd) {
  std::vector<SavedTerminal> ttys;
  for (int fd : {key_fd, output_fd}) {
    if (fd < 0) continue;
    if (!ttys.empty() && same_device(ttys.front().fd, fd)) continue;
    SavedTerminal t;
    t.fd = fd;
    if (::tcgetattr(fd, &t.modes) == 0) ttys.push_back(t);
  }
  return ttys;
}

// The terminal's erase character, Backspace's byte; DEL where it has none.
uint8_t erase_character(int key_fd, const std::vector<SavedTerminal>& ttys) {
  for (const SavedTerminal& t : ttys) {
    if (key_fd >= 0 && t.fd == key_fd && t.modes.c_cc[VERASE] != _POSIX_VDISABLE) return t.modes.c_cc[VERASE];
  }
  return 0x7F;
}

// Raw mode set, with the handlers that restore what was found; what the
// keyboard holds at that moment, read back as the modes found had it.
TypedAhead take_over(int key_fd, int screen_fd, const std::vector<SavedTerminal>& ttys, const ChangePipe& changes) {
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;

  sigset_t old;
  block_signals(old);
  g_restore.screen_fd = screen_fd;
  g_restore.tty_count = static_cast<int>(ttys.size());
  for (size_t i = 0; i < ttys.size(); ++i) {
    g_restore.ttys[i] = ttys[i];
    g_restore.ttys[i].raw = raw_modes(ttys[i].modes);
  }
  g_restore.changed_read = changes.read.get();
  g_restore.changed_write = changes.write.get();
  clear_restore_flags();
  g_restore.shape_found = 0;
  g_restore.active = 1;
  install_handlers();
  set_raw_modes();
  TypedAhead ahead;
  if (key_fd >= 0 && ttys.front().fd == key_fd) ahead = keys_typed_ahead(key_fd, ttys.front().modes);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return ahead;
}

// What the terminal is and does, by what it says of itself in the
// environment.
void describe_terminal(AnsiTerminal::Options& options) {
  options.utf8 = locale_is_utf8();
  // The Linux console knows no DCS: it would show the shape request's text.
  const char* term_variable = std::getenv("TERM");
  const std::string_view term = term_variable ? term_variable : "";
  options.ask_shape = term != "linux";
  options.keypad_transmit = true;
  // xterm and mlterm set the eighth bit for Alt unless asked otherwise;
  // each says it is the terminal in the environment of what it runs.
  options.meta_sends_escape = is_set("XTERM_VERSION") || is_set("MLTERM");
  // alacritty sends LF for the number pad's Enter in every keypad mode.
  options.lf_is_pad_enter = term.substr(0, 9) == "alacritty";
  // The terminals that rewrap their rows to a new width, by what each puts
  // in the environment; mlterm joins no rows when it grows wider.
  using Rewraps = AnsiTerminal::Options::Rewraps;
  if (is_set("VTE_VERSION") || is_set("KITTY_WINDOW_ID") || term == "xterm-kitty" || term.substr(0, 9) == "alacritty") {
    options.rewraps = Rewraps::both_ways;
  } else if (is_set("MLTERM")) {
    options.rewraps = Rewraps::when_narrower;
  }
}

}  // namespace

std::unique_ptr<HostConsole> open_terminal(const ConsoleChoice& choice) {
  if (g_restore.active) return nullptr;  // one terminal per process

  const int key_fd = choice.keyboard ? STDIN_FILENO : -1;
  Descriptor owned;
  const int screen_fd = screen_descriptor(choice.screen, owned);
  // The answer to the position request comes in on the terminal's input:
  // standard input, or standard output when that is the terminal open for
  // reading too.
  int reply_fd = key_fd;
  if (reply_fd < 0 && access_mode(STDOUT_FILENO) == O_RDWR) reply_fd = STDOUT_FILENO;

  const std::vector<SavedTerminal> ttys =
      modes_found(key_fd, choice.screen == ConsoleScreen::standard_output ? STDOUT_FILENO : -1);
  if (ttys.empty()) return nullptr;

  ChangePipe changes;
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) changes = {Descriptor(ends[0]), Descriptor(ends[1])};
  const TypedAhead ahead = take_over(key_fd, screen_fd, ttys, changes);

  AnsiTerminal::Options options;
  options.screen = screen_fd >= 0;
  options.keyboard = key_fd >= 0;
  using Answers = AnsiTerminal::Options::Answers;
  options.answers = reply_fd < 0 ? Answers::none : reply_fd == key_fd ? Answers::with_keys : Answers::apart;
  options.erase = erase_character(key_fd, ttys);
  describe_terminal(options);
  return std::make_unique<HostTerminal>(key_fd, screen_fd, reply_fd, std::move(owned), std::move(changes), ahead,
                                        options);
}

}  // namespace glimro::platform
