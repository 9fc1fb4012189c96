// The host's terminal as the PC's text screen and keyboard.
//
// Every escape sequence this file sends, and nothing else (the fewer, the
// more terminals show the screen right):
//
//   ESC [ 6 n             DSR: where is the cursor? Sent once, at the first use
//                         of the screen; the answer is ESC [ row ; column R.
//   ESC [ row ; column H  CUP: cursor to row, column.
//   ESC [ top ; bottom r  DECSTBM: scroll region, set only for one scroll...
//   LF                    ...which a line feed at its bottom margin makes...
//   ESC [ r               ...after which the region is the whole screen again.
//   ESC [ 2 K             EL: blanks a row (the scroll of a one-row window).
//   ESC [ H ESC [ 2 J     CUP, ED: clears the screen; set_text_mode only.
//   ESC [ 0 m             SGR: attribute 07h, the terminal's own colours.
//   ESC [ 0 ; ... m       SGR: any other attribute (5 blink, 7 for 70h, 3x/9x
//                         foreground, 4x background).
//   ESC [ ? 25 l          DECTCEM: cursor hidden.
//   ESC [ ? 25 h          DECTCEM: cursor shown.
//   ESC [ 4 SP q          DECSCUSR: underline cursor (overwrite mode).
//   ESC [ 2 SP q          DECSCUSR: block cursor (insert mode's half block).
//   ESC [ 0 SP q          DECSCUSR: the terminal's own cursor shape.
//   BEL                   the beep.
//
// Characters go out as the glyphs of code page 437 in UTF-8 when the locale's
// character set (LC_ALL, LC_CTYPE or LANG, the first one set) is UTF-8;
// otherwise as printable ASCII, with '?' for the rest. The terminal is in raw
// mode without output processing, so every byte arrives as written.
//
// "A usable text mode" on a terminal: any size will do (W and R are the
// window's, 80x24 when it reports none); what the console cannot do without
// is knowing where the cursor stands. So the mode counts as usable when the
// terminal answered the position request, and set_text_mode() clears the
// screen and homes the cursor, the one case where the program clears it.
// After the one request the cursor is tracked here, never asked again.
//
// Output is gathered in a buffer and written in one call where it must be
// seen: before waiting for or looking for a key, around teletype output, at a
// change of the cursor's shape, before the position request, at the end.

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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"

namespace glimro::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long the terminal has to answer the position request. Local terminals
// answer within a millisecond; this leaves room for a slow remote link
// without keeping a user of a terminal that never answers waiting long.
constexpr std::chrono::milliseconds kReportTimeout{300};

constexpr uint16_t kDefaultColumns = 80;
constexpr uint16_t kDefaultRows = 24;

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// What a signal handler needs to put the terminal back. There is one
// terminal per process, so this is process-wide; the handler reads it, the
// open terminal keeps it current. The pieces of the restore sequence are
// fixed strings; the flags say which of them the terminal needs now.
struct SavedTerminal {
  int fd = -1;
  termios modes{};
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
  struct sigaction previous[kSignalCount]{};
  bool handled[kSignalCount]{};
};

RestoreRecord g_restore;

constexpr char kResetMargins[] = "\x1b[r";
constexpr char kResetPen[] = "\x1b[0m";
constexpr char kResetShape[] = "\x1b[0 q";
constexpr char kShowCursor[] = "\x1b[?25h";

// Writes all of it, or as much as the terminal takes. Async-signal-safe.
void write_fully(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor someone made non-blocking: wait until it takes more.
      pollfd pfd{fd, POLLOUT, 0};
      if (::poll(&pfd, 1, 1000) <= 0) return;
    } else {
      return;  // the terminal is gone; nothing is left to show it to
    }
  }
}

template <size_t N>
void write_piece(int fd, const char (&piece)[N]) {
  write_fully(fd, piece, N - 1);
}

// Puts the terminal back as the program found it. Async-signal-safe: used by
// the signal handlers and at exit as well as by the terminal's destructor.
void restore_terminal() {
  if (!g_restore.active) return;
  g_restore.active = 0;
  const int fd = g_restore.screen_fd;
  if (fd >= 0) {
    if (g_restore.margins_set) write_piece(fd, kResetMargins);
    if (g_restore.pen_set) write_piece(fd, kResetPen);
    if (g_restore.shape_set) write_piece(fd, kResetShape);
    if (g_restore.cursor_hidden || g_restore.shape_set) write_piece(fd, kShowCursor);
  }
  for (int i = 0; i < g_restore.tty_count; ++i) {
    while (::tcsetattr(g_restore.ttys[i].fd, TCSANOW, &g_restore.ttys[i].modes) < 0 && errno == EINTR) {
    }
  }
}

void clear_restore_flags() {
  g_restore.margins_set = 0;
  g_restore.pen_set = 0;
  g_restore.shape_set = 0;
  g_restore.cursor_hidden = 0;
}

extern "C" void restore_and_reraise(int sig) {
  const int saved_errno = errno;
  restore_terminal();
  // SA_RESETHAND has put back the default action: the signal, raised again,
  // ends the program as it would have without the terminal.
  ::raise(sig);
  errno = saved_errno;
}

extern "C" void restore_at_exit() { restore_terminal(); }

void block_signals(sigset_t& old) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  ::sigprocmask(SIG_BLOCK, &set, &old);
}

void install_handlers() {
  for (size_t i = 0; i < kSignalCount; ++i) {
    g_restore.handled[i] = false;
    if (::sigaction(kSignals[i], nullptr, &g_restore.previous[i]) < 0) continue;
    // A signal the program was started with ignored (nohup, a background
    // job) stays ignored.
    if (!(g_restore.previous[i].sa_flags & SA_SIGINFO) && g_restore.previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = restore_and_reraise;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_RESETHAND;
    if (::sigaction(kSignals[i], &sa, nullptr) == 0) g_restore.handled[i] = true;
  }
}

void remove_handlers() {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (g_restore.handled[i]) ::sigaction(kSignals[i], &g_restore.previous[i], nullptr);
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

int access_mode(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : (flags & O_ACCMODE);
}

bool same_device(int a, int b) {
  struct stat sa {}, sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

struct Position {
  uint16_t row = 1;
  uint16_t column = 1;
  bool operator==(const Position&) const = default;
};

// PC colour numbers (blue is 1, red 4) to ECMA-48's (red is 1, blue 4).
constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

std::string sgr_for(uint8_t attribute) {
  if (attribute == 0x07) return "\x1b[0m";
  if (attribute == 0x70) return "\x1b[0;7m";  // reverse of the terminal's colours
  std::string s = "\x1b[0";
  if (attribute & 0x80) s += ";5";
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  if (fg != 7) {
    s += fg & 8 ? ";9" : ";3";
    s += kAnsiColour[fg & 7];
  }
  if (bg != 0) {
    s += ";4";
    s += kAnsiColour[bg];
  }
  return s + "m";
}

class HostTerminal final : public Terminal {
 public:
  HostTerminal(int key_fd, int screen_fd, int reply_fd, int owned_fd, uint8_t erase, bool utf8)
      : key_fd_(key_fd),
        screen_fd_(screen_fd),
        reply_fd_(reply_fd),
        owned_fd_(owned_fd),
        utf8_(utf8),
        decoder_(KeyDecoder::Options{.erase = erase, .utf8 = utf8}) {}

  ~HostTerminal() override;

  VideoState video_state() override;
  void set_text_mode() override;
  void set_cursor(uint16_t row, uint16_t column) override;
  void set_cursor_shape(CursorShape shape) override;
  void write_char(uint16_t row, uint16_t column, uint8_t ch, uint8_t attribute) override;
  void scroll_up(uint16_t top, uint16_t bottom) override;
  bool key_waiting() override;
  KeyCode read_key() override;
  void wait(uint32_t microseconds) override;

  void teletype(uint8_t ch) override;
  void discard_typed_keys() override;
  uint8_t read_char() override;

 private:
  // The first look at the screen: its size and the cursor's position.
  void start();
  void ask_cursor_position();
  Position clamp(uint16_t row, uint16_t column) const;
  uint16_t text_bottom() const { return rows_ > 1 ? static_cast<uint16_t>(rows_ - 1) : 1; }

  void move_to(Position p);
  void set_pen(uint8_t attribute);
  void put_glyph(uint8_t ch);
  void line_feed();
  void flush();
  void update_restore_record(bool writing);

  // Reads what the terminal has sent, waiting up to timeout_ms (-1: until
  // something comes); false when the terminal is gone.
  bool take_input(int timeout_ms);
  void expire_lone_escape();

  const int key_fd_;     // the keyboard: -1 when standard input is not the terminal
  const int screen_fd_;  // the screen: -1 when there is none to write to
  const int reply_fd_;   // where the answer to the position request comes
  const int owned_fd_;   // opened here, closed at the end
  const bool utf8_;

  std::string out_;  // drawn, not yet written
  bool margins_in_out_ = false;

  bool started_ = false;
  bool text_mode_ = false;
  uint16_t columns_ = kDefaultColumns;
  uint16_t rows_ = kDefaultRows;
  Position cursor_;                       // the BIOS's cursor
  std::optional<Position> shown_cursor_;  // where the terminal's cursor is, if known
  int pen_ = -1;                          // attribute of the terminal's SGR state; -1 unknown
  CursorShape shape_ = CursorShape::startup;
  bool shape_sent_ = false;  // a DECSCUSR other than 0 is in force

  KeyDecoder decoder_;
  bool keyboard_gone_ = false;  // the terminal hung up: no key will come
  Clock::time_point last_input_ = Clock::now();
  std::optional<uint8_t> pending_scan_;  // second half of an extended key for read_char
};

HostTerminal::~HostTerminal() {
  flush();
  if (screen_fd_ >= 0) {
    std::string tail;
    if (pen_ >= 0 && pen_ != 0x07) tail += kResetPen;
    if (shape_ != CursorShape::startup) {
      if (shape_sent_) tail += kResetShape;
      tail += kShowCursor;
    }
    write_fully(screen_fd_, tail.data(), tail.size());
  }
  sigset_t old;
  block_signals(old);
  clear_restore_flags();
  restore_terminal();
  remove_handlers();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (owned_fd_ >= 0) ::close(owned_fd_);
}

void HostTerminal::start() {
  if (started_) return;
  winsize ws{};
  const int size_fd = screen_fd_ >= 0 ? screen_fd_ : key_fd_;
  if (size_fd >= 0 && ::ioctl(size_fd, TIOCGWINSZ, &ws) == 0) {
    if (ws.ws_col > 0) columns_ = ws.ws_col;
    if (ws.ws_row > 0) rows_ = ws.ws_row;
  }
  ask_cursor_position();
  // From here on the cursor is tracked, and placed where it must be seen.
  started_ = true;
}

void HostTerminal::ask_cursor_position() {
  if (screen_fd_ < 0 || reply_fd_ < 0) return;
  flush();
  static constexpr char kRequest[] = "\x1b[6n";
  write_piece(screen_fd_, kRequest);

  // Bytes before the answer are keys typed ahead: they go to the keyboard's
  // decoder. Where standard input is not the terminal, nothing reads keys
  // from it, and what came with the answer is dropped.
  KeyDecoder scratch;
  KeyDecoder& decoder = reply_fd_ == key_fd_ ? decoder_ : scratch;
  decoder.expect_cursor_report();
  const auto deadline = Clock::now() + kReportTimeout;
  std::optional<CursorReport> report;
  while (!(report = decoder.take_cursor_report())) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{reply_fd_, POLLIN, 0};
    const int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    uint8_t buf[256];
    const ssize_t n = ::read(reply_fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    last_input_ = Clock::now();
    decoder.feed(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
  }
  if (report) {
    text_mode_ = true;
    cursor_ = clamp(report->row, report->column);
    shown_cursor_ = cursor_;
  }
}

Position HostTerminal::clamp(uint16_t row, uint16_t column) const {
  Position p;
  p.row = row < 1 ? 1 : row > rows_ ? rows_ : row;
  p.column = column < 1 ? 1 : column > columns_ ? columns_ : column;
  return p;
}

VideoState HostTerminal::video_state() {
  start();
  VideoState s;
  s.text_mode = text_mode_;
  s.columns = columns_;
  s.rows = rows_;
  s.cursor_row = cursor_.row;
  s.cursor_column = cursor_.column;
  return s;
}

void HostTerminal::set_text_mode() {
  start();
  out_ += "\x1b[0m\x1b[H\x1b[2J";
  pen_ = 0x07;
  cursor_ = Position{};
  shown_cursor_ = cursor_;
  text_mode_ = true;
}

void HostTerminal::set_cursor(uint16_t row, uint16_t column) {
  start();
  cursor_ = clamp(row, column);
}

void HostTerminal::set_cursor_shape(CursorShape shape) {
  start();
  if (shape == shape_) return;
  // Put the cursor in its place before it shows.
  if (shape != CursorShape::hidden) move_to(cursor_);
  switch (shape) {
    case CursorShape::hidden:
      out_ += "\x1b[?25l";
      break;
    case CursorShape::underline:
      out_ += "\x1b[4 q\x1b[?25h";
      shape_sent_ = true;
      break;
    case CursorShape::half_block:
      out_ += "\x1b[2 q\x1b[?25h";
      shape_sent_ = true;
      break;
    case CursorShape::startup:
      // Back to the terminal's own shape only after one of ours: a shape the
      // user's shell chose, never touched, stays as it was.
      if (shape_sent_) out_ += kResetShape;
      out_ += kShowCursor;
      shape_sent_ = false;
      break;
  }
  shape_ = shape;
  flush();
}

void HostTerminal::move_to(Position p) {
  if (shown_cursor_ && *shown_cursor_ == p) return;
  char buf[24];
  std::snprintf(buf, sizeof buf, "\x1b[%u;%uH", static_cast<unsigned>(p.row), static_cast<unsigned>(p.column));
  out_ += buf;
  shown_cursor_ = p;
}

void HostTerminal::set_pen(uint8_t attribute) {
  if (pen_ == attribute) return;
  out_ += sgr_for(attribute);
  pen_ = attribute;
}

void HostTerminal::put_glyph(uint8_t ch) {
  if (utf8_) {
    append_utf8(out_, cp437_glyph(ch));
  } else if (ch >= 0x20 && ch < 0x7F) {
    out_ += static_cast<char>(ch);
  } else {
    out_ += ch == 0 ? ' ' : '?';
  }
}

void HostTerminal::write_char(uint16_t row, uint16_t column, uint8_t ch, uint8_t attribute) {
  start();
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return;
  move_to(Position{row, column});
  set_pen(attribute);
  put_glyph(ch);
  // After the last column terminals differ (a wrap pending, or not): the
  // next output places the cursor afresh.
  if (column < columns_) shown_cursor_ = Position{row, static_cast<uint16_t>(column + 1)};
  else shown_cursor_.reset();
}

void HostTerminal::scroll_up(uint16_t top, uint16_t bottom) {
  start();
  if (top < 1) top = 1;
  if (bottom > rows_) bottom = rows_;
  if (top > bottom) return;
  set_pen(0x07);  // the new row is blank in the terminal's own colours
  if (top == bottom) {
    move_to(Position{top, 1});
    out_ += "\x1b[2K";
    return;
  }
  // The region keeps the rows outside it, row R among them, where they are;
  // a line feed at its bottom margin moves only the rows inside it.
  char buf[48];
  std::snprintf(buf, sizeof buf, "\x1b[%u;%ur\x1b[%u;1H\n", static_cast<unsigned>(top),
                static_cast<unsigned>(bottom), static_cast<unsigned>(bottom));
  out_ += buf;
  out_ += kResetMargins;
  margins_in_out_ = true;
  shown_cursor_.reset();  // resetting the margins homes the cursor on some terminals, not all
}

void HostTerminal::line_feed() {
  const uint16_t bottom = text_bottom();
  if (cursor_.row >= bottom) {
    scroll_up(1, bottom);
    cursor_.row = bottom;
  } else {
    ++cursor_.row;
  }
}

void HostTerminal::teletype(uint8_t ch) {
  start();
  flush();
  switch (ch) {
    case '\r':
      cursor_.column = 1;
      break;
    case '\n':
      line_feed();
      break;
    case 0x07:
      out_ += '\a';
      break;
    case 0x08:
      if (cursor_.column > 1) --cursor_.column;
      break;
    default:
      write_char(cursor_.row, cursor_.column, ch, 0x07);
      if (cursor_.column < columns_) {
        ++cursor_.column;
      } else {
        cursor_.column = 1;
        line_feed();
      }
      break;
  }
  flush();
}

void HostTerminal::update_restore_record(bool writing) {
  // While bytes are on their way, a signal restores whatever they may set;
  // once written, exactly what is in force.
  const bool hidden = shape_ == CursorShape::hidden;
  const bool pen = pen_ >= 0 && pen_ != 0x07;
  if (writing) {
    if (margins_in_out_) g_restore.margins_set = 1;
    if (hidden) g_restore.cursor_hidden = 1;
    if (shape_sent_) g_restore.shape_set = 1;
    if (pen) g_restore.pen_set = 1;
  } else {
    g_restore.margins_set = 0;
    g_restore.cursor_hidden = hidden;
    g_restore.shape_set = shape_sent_;
    g_restore.pen_set = pen;
  }
}

void HostTerminal::flush() {
  if (screen_fd_ < 0) {
    out_.clear();
    return;
  }
  if (started_ && (!shown_cursor_ || *shown_cursor_ != cursor_)) move_to(cursor_);
  if (out_.empty()) return;
  update_restore_record(true);
  write_fully(screen_fd_, out_.data(), out_.size());
  out_.clear();
  margins_in_out_ = false;
  update_restore_record(false);
}

bool HostTerminal::take_input(int timeout_ms) {
  pollfd pfd{key_fd_, POLLIN, 0};
  const int r = ::poll(&pfd, 1, timeout_ms);
  if (r < 0 && errno != EINTR) keyboard_gone_ = true;
  if (r <= 0) return !keyboard_gone_;
  uint8_t buf[256];
  const ssize_t n = ::read(key_fd_, buf, sizeof buf);
  if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) keyboard_gone_ = true;
  if (n == 0) keyboard_gone_ = true;
  if (n <= 0) return !keyboard_gone_;
  last_input_ = Clock::now();
  decoder_.feed(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
  return true;
}

void HostTerminal::expire_lone_escape() {
  if (decoder_.incomplete() && Clock::now() - last_input_ >= KeyDecoder::lone_escape_delay) decoder_.time_out();
}

bool HostTerminal::key_waiting() {
  if (key_fd_ < 0) return false;
  flush();
  if (!decoder_.has_key() && !keyboard_gone_) {
    take_input(0);
    expire_lone_escape();
  }
  // A terminal that hung up has Ctrl-Break waiting, so that whatever polls
  // for keys reads it and ends instead of polling for ever.
  return decoder_.has_key() || keyboard_gone_;
}

void HostTerminal::wait(uint32_t microseconds) {
  flush();
  timespec left{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

KeyCode HostTerminal::read_key() {
  // Without a keyboard, or with the terminal gone (hung up), there will be
  // no key: Ctrl-Break stands in, which ends the line editor and any wait.
  constexpr KeyCode kCtrlBreak = 0x0000;
  if (key_fd_ < 0) return kCtrlBreak;
  flush();
  while (!decoder_.has_key()) {
    if (keyboard_gone_) return kCtrlBreak;
    int timeout_ms = -1;
    if (decoder_.incomplete()) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_input_);
      timeout_ms = static_cast<int>(std::max<int64_t>(0, (KeyDecoder::lone_escape_delay - waited).count()));
    }
    if (!take_input(timeout_ms)) return kCtrlBreak;
    expire_lone_escape();
  }
  return decoder_.next_key();
}

uint8_t HostTerminal::read_char() {
  if (pending_scan_) {
    const uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  const KeyCode key = read_key();
  const auto ch = static_cast<uint8_t>(key & 0xFF);
  if (ch == 0) pending_scan_ = static_cast<uint8_t>(key >> 8);
  return ch;
}

void HostTerminal::discard_typed_keys() {
  decoder_.clear();
  pending_scan_.reset();
  if (key_fd_ >= 0) ::tcflush(key_fd_, TCIFLUSH);
}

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

}  // namespace

std::unique_ptr<Terminal> Terminal::open_if_any(bool input_is_terminal, bool output_is_terminal) {
  input_is_terminal = input_is_terminal && ::isatty(STDIN_FILENO);
  output_is_terminal = output_is_terminal && ::isatty(STDOUT_FILENO);
  if (!input_is_terminal && !output_is_terminal) return nullptr;
  if (g_restore.active) return nullptr;  // one terminal per process

  const int key_fd = input_is_terminal ? STDIN_FILENO : -1;
  int screen_fd = -1;
  int owned_fd = -1;
  if (output_is_terminal) {
    screen_fd = STDOUT_FILENO;
  } else {
    const int mode = access_mode(STDIN_FILENO);
    if (mode == O_WRONLY || mode == O_RDWR) {
      screen_fd = STDIN_FILENO;
    } else {
      // Standard input open for reading only: the screen is the process's
      // controlling terminal, provided standard input is that one.
      if (::tcgetsid(STDIN_FILENO) != -1) owned_fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
      screen_fd = owned_fd;
    }
  }
  // The answer to the position request comes in on the terminal's input:
  // standard input, or standard output when that is the terminal open for
  // reading too.
  int reply_fd = key_fd;
  if (reply_fd < 0 && access_mode(STDOUT_FILENO) == O_RDWR) reply_fd = STDOUT_FILENO;

  // The terminal modes, once for each terminal device.
  std::vector<SavedTerminal> ttys;
  for (int fd : {key_fd, output_is_terminal ? STDOUT_FILENO : -1}) {
    if (fd < 0) continue;
    if (!ttys.empty() && same_device(ttys.front().fd, fd)) continue;
    SavedTerminal t;
    t.fd = fd;
    if (::tcgetattr(fd, &t.modes) == 0) ttys.push_back(t);
  }
  if (ttys.empty()) {
    if (owned_fd >= 0) ::close(owned_fd);
    return nullptr;
  }

  uint8_t erase = 0x7F;
  if (key_fd >= 0) {
    for (const SavedTerminal& t : ttys) {
      if (t.fd == key_fd && t.modes.c_cc[VERASE] != _POSIX_VDISABLE) erase = t.modes.c_cc[VERASE];
    }
  }

  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;

  sigset_t old;
  block_signals(old);
  g_restore.screen_fd = screen_fd;
  g_restore.tty_count = static_cast<int>(ttys.size());
  for (size_t i = 0; i < ttys.size(); ++i) g_restore.ttys[i] = ttys[i];
  clear_restore_flags();
  g_restore.active = 1;
  install_handlers();
  for (const SavedTerminal& t : ttys) {
    const termios raw = raw_modes(t.modes);
    // TCSANOW: keys typed ahead stay for the program to read.
    while (::tcsetattr(t.fd, TCSANOW, &raw) < 0 && errno == EINTR) {
    }
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);

  return std::make_unique<HostTerminal>(key_fd, screen_fd, reply_fd, owned_fd, erase, locale_is_utf8());
}

}  // namespace glimro::platform
