// For tests: a program run in a pseudo-terminal whose other end is a
// terminal emulator in memory (libvterm), so that a test sees the screen the
// program drew, its cursor, and the terminal modes it left, and types keys
// the way a terminal sends them. Needs no terminal of its own.
//
//   PtyTerminal t(24, 80);
//   t.show("\x1b[5;1H");                  // an earlier program left the cursor on row 5
//   t.start({.argv = {program}});
//   ASSERT_TRUE(t.wait_for_text("? "));
//   t.type("abc");
//   t.press(VTERM_KEY_ENTER);
//   auto end = t.wait_exit();
//
// Waits take a deadline and end as soon as their condition holds. Keys are
// sent as the emulator encodes them; an Esc pressed alone reaches the program
// as the Esc key only after its lone-Esc delay, so wait for what it does
// before sending the next key.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glimro::testing {

struct Launch {
  std::vector<std::string> argv;  // argv[0] is the path of the program
  // argv[0] is the host's own program (a shell), not one this build made:
  // never run under a cross build's emulator.
  bool host_program = false;
  // Set in the program's environment (nullopt: removed), over the test's.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::string directory;  // working directory; empty: the test's
  // Standard input from this file instead of the terminal.
  std::optional<std::string> stdin_file;
  // Standard input the terminal, but opened for reading only.
  bool stdin_read_only = false;
  // Standard output to this file (created or cut to length 0).
  std::optional<std::string> stdout_file;
  // Standard error to this file; otherwise the terminal.
  std::optional<std::string> stderr_file;
  // Signals the program starts with ignored (as under nohup); all others
  // have their default action, whatever the test's own are.
  std::vector<int> ignored_signals;
  // Run as a job of a shell with job control: in a process group of its
  // own, the terminal's foreground one, under a session leader that waits
  // for it as a shell does (so that a stop stops it) and never touches the
  // terminal's modes (as a shell that does not reset them).
  bool job_control = false;
};

// The environment of an xterm-like terminal that says nothing more of
// itself, whatever the test runs in (none of the variables by which the
// terminal layer knows xterm, mlterm, VTE or kitty), in a UTF-8 locale;
// what the launch sets already stays.
void plain_terminal_environment(Launch& launch);

struct Exit {
  bool exited = false;  // ended by itself, with code
  int code = 0;
  int signal = 0;  // ended by this signal
};

class PtyTerminal {
 public:
  using Condition = std::function<bool()>;
  static constexpr std::chrono::milliseconds default_timeout{5000};

  // A screen of rows x columns, the cursor at row 1, column 1; the
  // pseudo-terminal reports the same size unless report_size() says other.
  PtyTerminal(int rows, int columns);
  ~PtyTerminal();  // a program still running is killed
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // --- before start ---
  // The window size the pseudo-terminal reports (0, 0: none).
  void report_size(int rows, int columns);
  // Puts bytes on the emulated screen as if an earlier program had written
  // them: text to fill rows with, a cursor position to start from.
  void show(std::string_view bytes);
  // Whether the emulator answers a cursor position request (it does unless
  // told otherwise; a terminal that never answers is the other case).
  void answer_position_requests(bool answer) { answer_requests_ = answer; }
  // The emulator's answers to requests reach the program only this long
  // after the request came, as over a slow link; keys typed meanwhile go
  // ahead of them.
  void delay_answers(std::chrono::milliseconds delay) { answer_delay_ = delay; }
  // Whether answers are still held back.
  bool answers_held() const { return !held_answers_.empty(); }
  // The terminal's modes from now on, and the ones modes_changed() compares
  // with: a mode the test sets itself before the start, such as the cooked
  // mode a shell leaves the terminal in while it starts a program.
  void set_modes(const termios& modes);

  void start(const Launch& launch);

  // --- keys: what the terminal sends for them ---
  void send(std::string_view bytes);  // raw bytes, as typed
  void press(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
  // UTF-8 text, a character at a time (with Ctrl: control bytes; with Alt:
  // ESC before each).
  void type(std::string_view text, VTermModifier modifiers = VTERM_MOD_NONE);
  void signal(int sig);  // to the program
  // The window becomes rows x columns: the emulator's screen, and the size
  // the pseudo-terminal reports, which sends SIGWINCH to its foreground
  // process group as a terminal's resize does.
  void resize(int rows, int columns);
  // The terminal goes away (its window closed, the line dropped): the
  // program's side of it hangs up. Nothing is read from it afterwards.
  void hang_up();

  // --- waiting ---
  // Reads what the program writes until the condition holds or the time is
  // up; answers whether it held.
  bool wait_until(const Condition& condition, std::chrono::milliseconds timeout = default_timeout);
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = default_timeout);
  bool wait_for_row(int row, std::string_view text, std::chrono::milliseconds timeout = default_timeout);
  // The program's end, once it has come; its output read to the last byte.
  std::optional<Exit> wait_exit(std::chrono::milliseconds timeout = default_timeout);
  bool running();
  // Whether the program is stopped now (a job only: Launch::job_control).
  bool stopped();

  // --- the screen, rows and columns from 1 ---
  std::string row(int row) const;  // UTF-8, trailing blanks dropped
  std::vector<std::string> rows() const;
  // All rows at their full width (trailing blanks kept, so that "? " is
  // found), each ending in '\n'.
  std::string screen() const;
  VTermScreenCell cell(int row, int column) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool cursor_blinking() const { return cursor_blink_; }
  int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_...
  int bells() const { return bells_; }
  int scrollback_lines() const { return scrollback_; }
  int screen_rows() const { return rows_; }
  int screen_columns() const { return columns_; }

  // Every byte the program wrote to the terminal, in order.
  const std::string& output() const { return output_; }
  // The terminal modes now (after the end: as the program left them), and
  // as they were before the program started.
  termios modes() const;
  const termios& initial_modes() const { return initial_modes_; }
  // What of the modes differs from how they were found ("" when nothing).
  std::string modes_changed() const;
  pid_t pid() const { return pid_; }

 private:
  static void on_output(const char* bytes, size_t len, void* self);
  static int on_settermprop(VTermProp prop, VTermValue* value, void* self);
  static int on_bell(void* self);
  static int on_pushline(int cols, const VTermScreenCell* cells, void* self);

  // Reads what is there within timeout_ms into the emulator; false when
  // nothing came.
  bool pump(int timeout_ms);
  void send_due_answers();
  void reap();
  void write_master(const char* bytes, size_t len);
  std::string full_row(int row) const;

  int rows_;
  int columns_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  int master_ = -1;
  int slave_ = -1;
  termios initial_modes_{};
  pid_t pid_ = -1;
  std::optional<Exit> exit_;
  // With job control: the shell, and where it tells what became of its job.
  pid_t shell_ = -1;
  int job_news_ = -1;
  bool stopped_ = false;

  bool answer_requests_ = true;
  std::chrono::milliseconds answer_delay_{0};
  // Answers held back, each with when it is due, oldest first.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> held_answers_;
  bool feeding_ = false;  // the emulator is taking the program's output
  bool cursor_visible_ = true;
  bool cursor_blink_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  int bells_ = 0;
  int scrollback_ = 0;
  std::string output_;
};

}  // namespace glimro::testing
