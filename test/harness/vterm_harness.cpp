/*
 * Runs a program on a pseudo-terminal and keeps the screen it draws in a libvterm emulator inside
 * the test's own process. Program output travels from the master through pump() into the emulator;
 * encoded keys and the emulator's answers come back through on_output() and write_master(). No
 * thread does this in the background: output is read and held answers are sent only while a wait
 * runs pump(), so the screen accessors show the state as of the last wait. reap() records the end
 * in exit_, and from then on no signal is sent to pid_.
 */
#include "harness/vterm_harness.h"

#include "harness/emulator.h"

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/cp437.h"

extern char** environ;

namespace glimro::testing {

namespace {

void throw_errno(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// The next character of UTF-8 text, which loses it; malformed bytes stand
// for themselves.
uint32_t next_character(std::string_view& text) {
  // The text must not be empty. The lead byte gives the number of continuation bytes and the mask
  // for its own bits: for C3 A9, extra is 1, the mask 0x3F >> 1 = 0x1F leaves 3, and 3 << 6 | 0x29
  // gives 0xE9.
  const auto b = static_cast<unsigned char>(text[0]);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // A sequence cut off by the end of the text yields its lead byte alone, so the loop below never
  // reads past the end.
  if (static_cast<size_t>(extra) >= text.size()) extra = 0;
  uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) c = c << 6 | (static_cast<unsigned char>(text[static_cast<size_t>(i)]) & 0x3F);
  text.remove_prefix(static_cast<size_t>(extra) + 1);
  return c;
}

}  // namespace

PtyTerminal::PtyTerminal(int rows, int columns) : rows_(rows), columns_(columns) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  // The master is non-blocking so that write_master() and pump() wait in poll() rather than in
  // write() or read(). Both ends close on exec, which leaves the program only the copies made for
  // its descriptors 0 to 2. slave_ stays open here, so modes() still works after the program has
  // ended.
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) < 0) throw_errno("openpty");
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::tcgetattr(slave_, &initial_modes_);

  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &PtyTerminal::on_output, this);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = &PtyTerminal::on_settermprop;
  callbacks_.bell = &PtyTerminal::on_bell;
  callbacks_.sb_pushline = &PtyTerminal::on_pushline;
  // libvterm keeps the pointer to callbacks_, not a copy, so the table must live as long as the
  // emulator and this object must not move.
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_reset(screen_, 1);  // libvterm needs it before the first input
}

PtyTerminal::~PtyTerminal() {
  // A job is the shell's child, so only the shell can be waited for here; without job control the
  // program itself is the child. Once reap() has seen the end, exit_ is set and shell_ is -1, so
  // no pid is signalled that the system may have given to another process.
  if (pid_ > 0 && !exit_) ::kill(pid_, SIGKILL);
  if (shell_ > 0) {
    ::kill(shell_, SIGKILL);
    int status = 0;
    ::waitpid(shell_, &status, 0);
  } else if (pid_ > 0 && !exit_) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (job_news_ >= 0) ::close(job_news_);
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  if (vt_) vterm_free(vt_);
}

void PtyTerminal::report_size(int rows, int columns) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(slave_, TIOCSWINSZ, &ws);
}

void PtyTerminal::set_modes(const termios& modes) {
  // tcsetattr succeeds when it could make even one of the changes, so the modes are read back and
  // initial_modes_ holds what the terminal really took.
  if (::tcsetattr(slave_, TCSANOW, &modes) < 0) throw_errno("tcsetattr");
  ::tcgetattr(slave_, &initial_modes_);
}

// feeding_ is false here and output_ is not touched: the bytes do not count as the program's, and
// a request among them is answered at once, whatever answer_position_requests() or delay_answers()
// was told.
void PtyTerminal::show(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void plain_terminal_environment(Launch& launch) {
  const std::pair<std::string, std::optional<std::string>> plain[] = {{"TERM", "xterm"},
                                                                      {"XTERM_VERSION", std::nullopt},
                                                                      {"MLTERM", std::nullopt},
                                                                      {"VTE_VERSION", std::nullopt},
                                                                      {"KITTY_WINDOW_ID", std::nullopt},
                                                                      {"LC_ALL", "C.UTF-8"}};
  for (const auto& p : plain) {
    bool given = false;
    // A name the launch mentions at all counts as given, so {"TERM", nullopt} keeps TERM removed.
    for (const auto& [name, value] : launch.env) given = given || name == p.first;
    if (!given) launch.env.push_back(p);
  }
}

void PtyTerminal::start(const Launch& launch) {
  if (pid_ > 0) throw std::logic_error("started twice");
  if (launch.argv.empty()) throw std::logic_error("no program");

  // Everything the child needs, made before the fork.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : launch.env) replaced = replaced || key == name;
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& [key, value] : launch.env) {
    if (value) env_strings.push_back(key + "=" + *value);
  }
  std::vector<char*> envp;
  // The pointers lead into env_strings, and short strings keep their characters inside the object,
  // so the vector must not grow after this. The same holds for args below.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // A program of another machine runs under its emulator (the cross builds'
  // qemu-user), with the argv[0] it would have had.
  std::vector<std::string> args = launch.argv;
  // With an emulator, {"/p", "-x"} becomes {emulator, "-0", "/p", "/p", "-x"}: the first "/p" is
  // the argv[0] to show, the second the file to run.
  if (*kEmulator && !launch.host_program) args.insert(args.begin(), {kEmulator, "-0", launch.argv[0]});
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  char slave_name[256] = {};
  if (::ttyname_r(slave_, slave_name, sizeof slave_name) != 0) throw_errno("ttyname_r");
  int news[2] = {-1, -1};
  if (launch.job_control && ::pipe(news) != 0) throw_errno("pipe");

  const pid_t pid = ::fork();
  if (pid < 0) throw_errno("fork");
  if (pid == 0 && launch.job_control) {
    // The shell: the session's leader, which starts the job in a process
    // group of its own in the foreground and tells what becomes of it: one
    // record of a letter and a number for each change.
    ::close(news[0]);
    ::close(master_);
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::signal(SIGTTOU, SIG_IGN);
    // SIGTTOU is already ignored at this fork so that the job inherits that: each side calls
    // tcsetpgrp(), which would otherwise stop a caller in a background group.
    const pid_t job = ::fork();
    if (job < 0) ::_exit(126);
    // Both sides set the job's group and make it the foreground one, since either may run first.
    // The 'P' record goes out after that, so start() returns with the job already in the
    // foreground.
    if (job > 0) {
      ::setpgid(job, job);
      ::tcsetpgrp(slave_, job);
      auto tell = [&](char what, int number) {
        const int record[2] = {what, number};
        if (::write(news[1], record, sizeof record) < 0) ::_exit(126);
      };
      tell('P', job);
      for (;;) {
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) ::_exit(126);
        if (WIFSTOPPED(status)) tell('S', WSTOPSIG(status));
        if (WIFCONTINUED(status)) tell('C', 0);
        if (WIFEXITED(status)) tell('X', WEXITSTATUS(status));
        if (WIFSIGNALED(status)) tell('K', WTERMSIG(status));
        if (WIFEXITED(status) || WIFSIGNALED(status)) ::_exit(0);
      }
    }
    ::close(news[1]);
    ::setpgid(0, 0);
    ::tcsetpgrp(slave_, ::getpid());
  }
  if (pid == 0) {
    if (!launch.job_control) {
      // The child: a session of its own with the pseudo-terminal as its
      // controlling terminal, as a shell would start it.
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
    }
    auto redirect = [](int target, int fd) {
      // A file that cannot be opened ends the child with 126 and a failed execve with 127, which
      // the test sees as the program's exit code.
      if (fd < 0) ::_exit(126);
      ::dup2(fd, target);
      if (fd != target) ::close(fd);
    };
    // Read-only input needs a fresh open by name, as dup would share the read-write access of
    // slave_. The files are opened before chdir, so relative names count from the test's
    // directory, while a relative argv[0] counts from launch.directory.
    redirect(0, launch.stdin_file        ? ::open(launch.stdin_file->c_str(), O_RDONLY)
                : launch.stdin_read_only ? ::open(slave_name, O_RDONLY)
                                         : ::dup(slave_));
    redirect(1, launch.stdout_file ? ::open(launch.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                   : ::dup(slave_));
    redirect(2, launch.stderr_file ? ::open(launch.stderr_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                   : ::dup(slave_));
    if (!launch.directory.empty() && ::chdir(launch.directory.c_str()) != 0) ::_exit(126);
    // Programs ended by SIGQUIT or SIGABRT leave no core file in the tree.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // A test run in the background of a shell has SIGINT ignored, for one.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    // Ignored signals stay ignored across execve, so these must come after the loop that resets
    // them all, which also undoes the shell's ignored SIGTTOU.
    for (int sig : launch.ignored_signals) ::signal(sig, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (!launch.job_control) {
    pid_ = pid;
    return;
  }
  shell_ = pid;
  ::close(news[1]);
  job_news_ = news[0];
  // The job is a grandchild, so its pid can only come through the pipe. This read waits for it; if
  // the shell dies first, no writer is left, because the write end was closed above, and the read
  // returns 0. Only afterwards is the pipe made non-blocking, for reap().
  int record[2] = {0, 0};
  if (::read(job_news_, record, sizeof record) != sizeof record || record[0] != 'P') {
    throw std::runtime_error("the shell did not start the job");
  }
  pid_ = record[1];
  ::fcntl(job_news_, F_SETFL, ::fcntl(job_news_, F_GETFL) | O_NONBLOCK);
}

void PtyTerminal::resize(int rows, int columns) {
  // The emulator first, so that what the program draws after the signal
  // lands on a screen of the new size.
  vterm_set_size(vt_, rows, columns);
  rows_ = rows;
  columns_ = columns;
  report_size(rows, columns);
}

bool PtyTerminal::stopped() {
  reap();
  return stopped_ && !exit_;
}

void PtyTerminal::write_master(const char* bytes, size_t len) {
  if (master_ < 0) throw std::logic_error("the terminal has hung up");
  while (len > 0) {
    const ssize_t w = ::write(master_, bytes, len);
    if (w > 0) {
      bytes += w;
      len -= static_cast<size_t>(w);
    } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd pfd{master_, POLLOUT, 0};
      ::poll(&pfd, 1, 100);
    } else {
      throw_errno("write to the pseudo-terminal");
    }
  }
}

void PtyTerminal::on_output(const char* bytes, size_t len, void* self) {
  auto* t = static_cast<PtyTerminal*>(self);
  // While the emulator takes the program's output, what it sends back are
  // answers to requests; otherwise, encoded keys.
  if (t->feeding_ && !t->answer_requests_) return;
  // The bytes are copied because they must outlast this call. Only the front entry is ever looked
  // at, so one queued with a shorter delay still waits for those before it.
  if (t->feeding_ && t->answer_delay_.count() > 0) {
    t->held_answers_.emplace_back(std::chrono::steady_clock::now() + t->answer_delay_, std::string(bytes, len));
    return;
  }
  t->write_master(bytes, len);
}

int PtyTerminal::on_settermprop(VTermProp prop, VTermValue* value, void* self) {
  auto* t = static_cast<PtyTerminal*>(self);
  if (prop == VTERM_PROP_CURSORVISIBLE) t->cursor_visible_ = value->boolean;
  if (prop == VTERM_PROP_CURSORBLINK) t->cursor_blink_ = value->boolean;
  if (prop == VTERM_PROP_CURSORSHAPE) t->cursor_shape_ = value->number;
  return 1;
}

int PtyTerminal::on_bell(void* self) {
  ++static_cast<PtyTerminal*>(self)->bells_;
  return 1;
}

int PtyTerminal::on_pushline(int, const VTermScreenCell*, void* self) {
  ++static_cast<PtyTerminal*>(self)->scrollback_;
  return 1;
}

void PtyTerminal::send(std::string_view bytes) { write_master(bytes.data(), bytes.size()); }

// libvterm encodes the key by the modes the program has set and hands the bytes to on_output(): Up
// is ESC [ A, or ESC O A in application cursor mode. The output that sets a mode must therefore
// have been pumped before the key is pressed.
void PtyTerminal::press(VTermKey key, VTermModifier modifiers) { vterm_keyboard_key(vt_, key, modifiers); }

void PtyTerminal::type(std::string_view text, VTermModifier modifiers) {
  while (!text.empty()) vterm_keyboard_unichar(vt_, next_character(text), modifiers);
}

void PtyTerminal::signal(int sig) {
  if (pid_ > 0 && !exit_) ::kill(pid_, sig);
}

void PtyTerminal::hang_up() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PtyTerminal::send_due_answers() {
  const auto now = std::chrono::steady_clock::now();
  while (!held_answers_.empty() && held_answers_.front().first <= now && master_ >= 0) {
    const std::string answer = std::move(held_answers_.front().second);
    held_answers_.erase(held_answers_.begin());
    write_master(answer.data(), answer.size());
  }
}

bool PtyTerminal::pump(int timeout_ms) {
  send_due_answers();
  if (!held_answers_.empty()) {
    const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(held_answers_.front().first -
                                                                           std::chrono::steady_clock::now());
    // The wait is cut so that pump() wakes when the oldest answer is due; the cast rounds down,
    // hence the + 1. With 7.4 ms to go, a timeout of 10 becomes 8 and a timeout of 5 stays 5. The
    // answer itself goes out at the start of the next call.
    timeout_ms = static_cast<int>(std::clamp<int64_t>(due.count() + 1, 0, timeout_ms < 0 ? INT32_MAX : timeout_ms));
  }
  if (master_ < 0) {
    // Sleeping out the timeout keeps wait_until() from spinning once the master is gone.
    if (timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
    return false;
  }
  pollfd pfd{master_, POLLIN, 0};
  if (::poll(&pfd, 1, timeout_ms) <= 0) return false;
  char buf[4096];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  // slave_ is still open here, so the program's end does not show as an error or end of file on
  // the master; reap() finds it.
  if (n <= 0) return false;
  output_.append(buf, static_cast<size_t>(n));
  feeding_ = true;
  vterm_input_write(vt_, buf, static_cast<size_t>(n));
  feeding_ = false;
  return true;
}

void PtyTerminal::reap() {
  if (pid_ <= 0 || exit_) return;
  if (shell_ > 0) {
    int record[2] = {0, 0};
    // Reads until the pipe has no more records, so the last change wins: 'S' then 'C' leaves
    // stopped_ false.
    while (::read(job_news_, record, sizeof record) == sizeof record) {
      if (record[0] == 'S') stopped_ = true;
      if (record[0] == 'C') stopped_ = false;
      if (record[0] == 'X' || record[0] == 'K') {
        Exit e;
        e.exited = record[0] == 'X';
        (e.exited ? e.code : e.signal) = record[1];
        exit_ = e;
        // The shell exits right after reporting the end, so this blocking wait is short.
        int status = 0;
        ::waitpid(shell_, &status, 0);
        shell_ = -1;
        return;
      }
    }
    return;
  }
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return;
  Exit e;
  if (WIFEXITED(status)) {
    e.exited = true;
    e.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    e.signal = WTERMSIG(status);
  }
  exit_ = e;
}

bool PtyTerminal::running() {
  reap();
  return pid_ > 0 && !exit_;
}

bool PtyTerminal::wait_until(const Condition& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // What has already arrived is read before the first check, so that even a timeout of 0 judges an
  // up-to-date screen.
  while (pump(0)) {
  }
  while (!condition()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Short polls, so that a condition on something other than the screen
    // (a file the program writes, its end) is looked at again soon.
    pump(static_cast<int>(std::min<int64_t>(left.count(), 10)));
    while (pump(0)) {
    }
    reap();
  }
  return true;
}

bool PtyTerminal::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_until([&] { return screen().find(text) != std::string::npos; }, timeout);
}

bool PtyTerminal::wait_for_row(int r, std::string_view text, std::chrono::milliseconds timeout) {
  // The whole row must be equal, and row() drops trailing blanks, so a text ending in a space
  // never matches.
  return wait_until([&] { return row(r) == text; }, timeout);
}

std::optional<Exit> PtyTerminal::wait_exit(std::chrono::milliseconds timeout) {
  if (!wait_until([&] { return !running(); }, timeout)) return std::nullopt;
  // The program's last bytes may reach this side of the pseudo-terminal a
  // little after its end: read until it has been quiet for a moment.
  while (pump(50)) {
  }
  return exit_;
}

std::string PtyTerminal::row(int r) const {
  std::string s = full_row(r);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string PtyTerminal::full_row(int r) const {
  std::string s;
  for (int c = 1; c <= columns_; ++c) {
    const VTermScreenCell cl = cell(r, c);
    // A 10-column row with one wide character thus yields 9 characters, and positions in the
    // string no longer equal columns after it.
    if (cl.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide character
    if (cl.chars[0] == 0) {
      s += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cl.chars[i]; ++i)
      platform::append_utf8(s, static_cast<char32_t>(cl.chars[i]));
  }
  return s;
}

std::vector<std::string> PtyTerminal::rows() const {
  std::vector<std::string> all;
  for (int r = 1; r <= rows_; ++r) all.push_back(row(r));
  return all;
}

std::string PtyTerminal::screen() const {
  std::string s;
  for (int r = 1; r <= rows_; ++r) s += full_row(r) + "\n";
  return s;
}

VTermScreenCell PtyTerminal::cell(int r, int c) const {
  VTermScreenCell cl{};
  vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cl);
  return cl;
}

int PtyTerminal::cursor_row() const {
  VTermPos p{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return p.row + 1;
}

int PtyTerminal::cursor_column() const {
  VTermPos p{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return p.col + 1;
}

termios PtyTerminal::modes() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

std::string PtyTerminal::modes_changed() const {
  const termios now = modes();
  std::string changed;
  auto compare = [&](const char* name, unsigned long before, unsigned long after) {
    if (before == after) return;
    char line[80];
    std::snprintf(line, sizeof line, "%s %#lx, was %#lx; ", name, after, before);
    changed += line;
  };
  // c_cflag and the other control characters are not compared. Clearing bit 0x8 in a c_lflag of
  // 0x8a3b gives "c_lflag 0x8a33, was 0x8a3b; ".
  compare("c_lflag", initial_modes_.c_lflag, now.c_lflag);
  compare("c_iflag", initial_modes_.c_iflag, now.c_iflag);
  compare("c_oflag", initial_modes_.c_oflag, now.c_oflag);
  compare("VMIN", initial_modes_.c_cc[VMIN], now.c_cc[VMIN]);
  compare("VTIME", initial_modes_.c_cc[VTIME], now.c_cc[VTIME]);
  return changed;
}

}  // namespace glimro::testing
