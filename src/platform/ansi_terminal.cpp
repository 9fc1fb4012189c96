// The PC's text screen on a terminal that takes ECMA-48 control sequences.
//
// Every escape sequence this file sends, and nothing else (the fewer, the
// more terminals show the screen right):
//
//   ESC [ 6 n             DSR: where is the cursor? Sent once, at the first use
//                         of the screen; the answer is ESC [ row ; column R.
//   ESC P $ q SP q ESC \  DECRQSS for DECSCUSR: which cursor shape? Sent just
//                         before the position request, in the same write; the
//                         answer, if any, comes first: ESC P 1 $ r Ps SP q
//                         ESC \, or ESC P 0 $ r ESC \ where it is unknown.
//   ESC [ row ; column H  CUP: cursor to row, column.
//   ESC [ top ; bottom r  DECSTBM: scroll region, set only for one scroll...
//   LF                    ...which a line feed at its bottom margin makes...
//   ESC [ r               ...after which the region is the whole screen again.
//   ESC [ 2 K             EL: blanks a row (the scroll of a one-row window).
//   ESC [ H ESC [ 2 J     CUP, ED: clears the screen; set_text_mode only.
//   ESC [ 0 m             SGR: attribute 07h, the terminal's own colours.
//   ESC [ 0 ; ... m       SGR: any other attribute (5 blink, 7 for 70h, 3x/9x
//                         foreground, 4x background).
//   ESC [ ? 25 l          DECTCEM: cursor hidden (while the BIOS's is, and
//                         before a redraw of several cells).
//   ESC [ ? 25 h          DECTCEM: cursor shown.
//   BS                    cursor back one column in its row.
//   ESC [ 4 SP q          DECSCUSR: underline cursor (overwrite mode).
//   ESC [ 2 SP q          DECSCUSR: block cursor (insert mode's half block).
//   ESC [ Ps SP q         DECSCUSR: the terminal's own cursor shape, as it
//                         reported it (0, its default, when it did not).
//   ESC 7 ... ESC 8       DECSC, DECRC: around blanking the function-key line
//                         (CUP to row R, EL) when a signal ends or stops the
//                         program; the cursor stays where it was...
//   ESC [ row ; 1 H CR LF ...and then goes to the start of the row below what
//                         the program drew, as at the end.
//   CR LF                 at the end, a cursor left inside a row goes to the
//                         start of the next (scrolling from the last row).
//   ESC [ ? 1 h ESC =     DECCKM, DECKPAM: the keys' application forms, while
//                         the program reads keys (as full-screen programs ask)...
//   ESC [ ? 1 l ESC >     ...and the normal forms again at every end and stop.
//   ESC [ ? 1036 h        xterm's metaSendsEscape: Alt with a key sends ESC
//                         and the key, for the terminals that set the eighth
//   ESC [ ? 1036 l        bit instead; reset at every end and stop.
//   ESC [ R ; 1 H LF      after a continue, a new row at the bottom of the text
//                         window where the terminal did not say where its
//                         cursor is.
//   BEL                   the beep.
//
// Characters go out as the glyphs of code page 437, in UTF-8 where the host
// says the terminal takes it; otherwise as printable ASCII, with '?' for the
// rest. The host passes every byte on as written.
//
// "A usable text mode" on a terminal: any size will do (W and R are the
// window's, 80x24 when the host can tell none); what the console cannot do
// without is knowing where the cursor stands. So the mode counts as usable
// when the terminal answered the position request within answer_timeout,
// and set_text_mode() clears the screen and homes the cursor, the one case
// where the program clears it. An answer that comes later still is no key
// (the decoder goes on expecting it). After the one request the cursor is
// tracked here, never asked again.
//
// When the line says the screen changed behind the program (its window
// resized, or the program stopped and continued), the size is asked again
// and nothing the terminal shows is taken as known: the next output places
// the cursor and sets the colours and the cursor's shape afresh.
//
// Output is gathered in a buffer and written in one call where it must be
// seen: before waiting for a key, for a time or for redirected input, before
// the position request, and at the end with what puts the terminal back; so
// all that one key's echo draws goes out in one write. Looking for a key
// writes nothing. The cursor's shape and place go out with the rest, as the
// BIOS has them at the write: a cursor hidden for the echo and shown again
// for the next key is never hidden on the terminal unless the echo redraws
// several cells, so that a character typed where the cursor stands goes
// out as its glyph alone.
#include "platform/ansi_terminal.h"

#include <algorithm>
#include <span>

#include "platform/cp437.h"

namespace glimro::platform {

namespace {

constexpr char kResetMargins[] = "\x1b[r";
constexpr char kResetPen[] = "\x1b[0m";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShapeRequest[] = "\x1bP$q q\x1b\\";
constexpr char kPositionRequest[] = "\x1b[6n";
constexpr char kKeypadTransmit[] = "\x1b[?1h\x1b=";
constexpr char kKeypadLocal[] = "\x1b[?1l\x1b>";
constexpr char kMetaEscape[] = "\x1b[?1036h";
constexpr char kMetaEighthBit[] = "\x1b[?1036l";
// DECSCUSR knows shapes 0 to 6.
constexpr uint8_t kLastShape = 6;

// The parameters of the sequences, in decimal; no printf machinery, which
// would be most of the page's program size on the web.
void append_decimal(std::string& out, unsigned value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

// PC colour numbers (blue is 1, red 4) to ECMA-48's (red is 1, blue 4).
constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

std::string sgr_for(uint8_t attribute) {
  if (attribute == 0x07) return kResetPen;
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

template <size_t N>
void append_piece(char* out, size_t& n, const char (&piece)[N]) {
  for (size_t i = 0; i + 1 < N; ++i) out[n++] = piece[i];
}

// Decimal digits without the C library, which a signal handler may not use.
void append_number(char* out, size_t& n, unsigned value) {
  char digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 5);
  while (count > 0) out[n++] = digits[--count];
}

// ESC [ Ps SP q
void append_shape(char* out, size_t& n, uint8_t shape) {
  append_piece(out, n, "\x1b[");
  append_number(out, n, shape);
  append_piece(out, n, " q");
}

}  // namespace

size_t terminal_restore_sequence(const TerminalModes& modes, char (&out)[terminal_restore_size]) {
  // The longest: margins, pen, "ESC 7 ESC [ 65535 ; 1 H ESC [ 2 K ESC 8",
  // "ESC [ 65535 ; 1 H CR LF", the keys' modes, "ESC [ 255 SP q", the
  // cursor shown.
  static_assert(3 + 4 + 2 + 11 + 4 + 2 + 12 + 7 + 8 + 7 + 6 <= terminal_restore_size);
  size_t n = 0;
  if (modes.margins) append_piece(out, n, kResetMargins);
  if (modes.pen) append_piece(out, n, kResetPen);
  if (modes.key_line_row > 0) {
    // Blanked in the terminal's own colours, the pen put back above.
    append_piece(out, n,
                 "\x1b"
                 "7\x1b[");
    append_number(out, n, modes.key_line_row);
    append_piece(out, n,
                 ";1H\x1b[2K\x1b"
                 "8");
  }
  if (modes.end_row > 0) {
    append_piece(out, n, "\x1b[");
    append_number(out, n, modes.end_row);
    append_piece(out, n, ";1H\r\n");
  }
  if (modes.keypad) append_piece(out, n, kKeypadLocal);
  if (modes.meta_escape) append_piece(out, n, kMetaEighthBit);
  if (modes.shape) append_shape(out, n, modes.shape_found);
  if (modes.cursor_hidden || modes.shape) append_piece(out, n, kShowCursor);
  return n;
}

AnsiTerminal::AnsiTerminal(TerminalLine& line, Options options)
    : line_(line),
      options_(options),
      decoder_(KeyDecoder::Options{.erase = options.erase, .lf_is_pad_enter = options.lf_is_pad_enter}) {}

void AnsiTerminal::finish() { flush(true); }

VideoState AnsiTerminal::find_screen() {
  const TerminalSize size = line_.size();
  if (size.columns > 0) columns_ = size.columns;
  if (size.rows > 0) rows_ = size.rows;
  VideoState s;
  s.columns = columns_;
  s.rows = rows_;
  last_row_drawn_.assign(columns_, 0);
  if (options_.screen && options_.keyboard && (options_.keypad_transmit || options_.meta_sends_escape)) {
    if (options_.keypad_transmit) out_ += kKeypadTransmit;
    if (options_.meta_sends_escape) out_ += kMetaEscape;
    keys_set_ = true;
  }
  const std::optional<CursorReport> report = ask_cursor_position(options_.ask_shape);
  flush();
  position_known_ = report.has_value();
  s.text_mode = position_known_;
  if (report) {
    s.cursor_row = report->row;
    s.cursor_column = report->column;
  }
  return s;
}

void AnsiTerminal::cursor_found(ScreenPosition at) {
  // From here on the cursor is tracked, and placed where it must be seen.
  cursor_ = at;
  if (position_known_) shown_ = at;
}

std::optional<CursorReport> AnsiTerminal::ask_cursor_position(bool with_shape) {
  if (!options_.screen || options_.answers == Options::Answers::none) return std::nullopt;
  // What is to go out before, in the same write; the cursor is not placed
  // first, so that the answer tells where the terminal has it.
  std::string request;
  request.swap(out_);
  if (with_shape) request += kShapeRequest;
  request += kPositionRequest;
  TerminalModes underway = modes_in_force();
  underway.margins = margins_in_out_;
  margins_in_out_ = false;
  line_.write(request, underway, modes_in_force());

  // Bytes before the answer are keys typed ahead: they go to the keyboard's
  // decoder. Where the answer comes in apart from the keys, nothing reads
  // keys from there, and what came with the answer is dropped.
  const bool with_keys = options_.answers == Options::Answers::with_keys;
  KeyDecoder scratch;
  KeyDecoder& decoder = with_keys ? decoder_ : scratch;
  const TerminalLine::Input from = with_keys ? TerminalLine::Input::keyboard : TerminalLine::Input::answers;
  decoder.expect_cursor_report();
  if (with_shape) decoder.expect_cursor_shape_report();
  const auto deadline = line_.now() + answer_timeout;
  std::optional<CursorReport> report;
  while (!(report = decoder.take_cursor_report())) {
    // An answer that the end of the time cut off is given as long as the
    // rest of any sequence would be, so that it is not lost half-read.
    auto end = deadline;
    if (decoder.incomplete()) end = std::max(end, last_input_ + KeyDecoder::lone_escape_delay);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - line_.now());
    if (left.count() <= 0) break;
    uint8_t buf[256];
    const TerminalLine::Received got = line_.receive(from, buf, sizeof buf, static_cast<int>(left.count()));
    using Kind = TerminalLine::Received::Kind;
    if (got.kind == Kind::changed || got.kind == Kind::continued) change_pending_ = true;
    if (got.kind == Kind::continued) continued_ = true;
    if (got.kind == Kind::interrupted || got.kind == Kind::changed || got.kind == Kind::continued) continue;
    if (got.kind != TerminalLine::Received::Kind::bytes) break;
    last_input_ = line_.now();
    decoder.feed(std::span<const uint8_t>(buf, got.count));
  }
  // The shape's answer comes before the position's, if at all.
  if (const std::optional<CursorShapeReport> shape = decoder.take_cursor_shape_report()) {
    if (shape->known && shape->shape <= kLastShape) {
      shape_found_ = shape->shape;
      shape_answered_ = true;
    }
  }
  return report;
}

void AnsiTerminal::clear_screen() {
  drawing(columns_);
  out_ += "\x1b[0m\x1b[H\x1b[2J";
  pen_ = 0x07;
  shown_ = ScreenPosition{};
  wraps_to_.reset();
  last_row_drawn_.assign(columns_, 0);
  lowest_drawn_ = 0;
}

void AnsiTerminal::set_cursor_shape(CursorShape shape) {
  // Shown at the next write: a cursor hidden for a key's echo and shown
  // again for the next key is never hidden where the echo is a character
  // typed at the cursor.
  shape_ = shape;
}

void AnsiTerminal::drawing(unsigned cells) {
  if (drawing_from_ == std::string::npos) drawing_from_ = out_.size();
  cells_drawn_ += cells;
}

bool AnsiTerminal::settle_cursor() {
  // While several cells are redrawn the cursor would be seen running over
  // them: hidden before them. One character at the cursor moves it as the
  // typing of it does, and needs no hiding.
  const bool hide_first = cells_drawn_ > 1 || shape_ == CursorShape::hidden;
  const bool hid = drawing_from_ != std::string::npos && hide_first && cursor_shown_ != false;
  if (hid) {
    out_.insert(drawing_from_, kHideCursor);
    cursor_shown_ = false;
  }
  drawing_from_ = std::string::npos;
  cells_drawn_ = 0;
  if (cursor_ && shown_ != cursor_) move_to(*cursor_);
  if (shape_ == CursorShape::hidden) {
    const bool hides = cursor_shown_ != false;
    if (hides) out_ += kHideCursor;
    cursor_shown_ = false;
    return hid || hides;
  }
  // Where the terminal never told its own shape, overwrite mode keeps it
  // (the user's, which nothing could put back once changed).
  const CursorShape form = shape_ == CursorShape::underline && !shape_answered_ ? CursorShape::startup : shape_;
  if (form_ != form) {
    // Back to the terminal's own shape only after one of ours: a shape the
    // user's shell chose, never touched, stays as it was.
    char sequence[8];
    size_t n = 0;
    append_shape(sequence, n, form == CursorShape::underline ? 4 : form == CursorShape::half_block ? 2 : shape_found_);
    out_.append(sequence, n);
    form_ = form;
    cursor_shown_.reset();  // shown with every change of form
  }
  if (cursor_shown_ != true) out_ += kShowCursor;
  cursor_shown_ = true;
  return hid;
}

void AnsiTerminal::move_to(ScreenPosition p) {
  if (shown_ == p) return;
  wraps_to_.reset();
  // One column back, as after a Backspace's blank: BS.
  if (shown_ && shown_->row == p.row && shown_->column == p.column + 1) {
    out_ += '\b';
    shown_ = p;
    return;
  }
  out_ += "\x1b[";
  append_decimal(out_, p.row);
  out_ += ';';
  append_decimal(out_, p.column);
  out_ += 'H';
  shown_ = p;
}

void AnsiTerminal::set_pen(uint8_t attribute) {
  if (pen_ == attribute) return;
  out_ += sgr_for(attribute);
  pen_ = attribute;
}

void AnsiTerminal::put_glyph(uint8_t ch) {
  if (options_.utf8) {
    append_utf8(out_, cp437_glyph(ch));
  } else if (ch >= 0x20 && ch < 0x7F) {
    out_ += static_cast<char>(ch);
  } else {
    out_ += ch == 0 ? ' ' : '?';
  }
}

void AnsiTerminal::write_cell(ScreenPosition at, uint8_t ch, uint8_t attribute) {
  drawing(1);
  // The cell after the last column's is the next row's first: the
  // terminal's own wrap takes the glyph there, and makes the two rows one
  // line, which a terminal that rewraps its rows to a new width keeps whole.
  if (wraps_to_ == at) shown_ = at;
  wraps_to_.reset();
  move_to(at);
  set_pen(attribute);
  put_glyph(ch);
  const bool blank = ch == ' ' || ch == 0x00 || ch == 0xFF;
  if (rows_ > 1 && at.row == rows_ && at.column <= last_row_drawn_.size()) {
    last_row_drawn_[at.column - 1] = !blank;
  } else if (!blank) {
    lowest_drawn_ = std::max(lowest_drawn_, at.row);
  }
  // After the last column terminals differ (a wrap pending, or not): the
  // next output places the cursor afresh, unless it is a glyph for the
  // next row's first cell.
  if (at.column < columns_) {
    shown_ = ScreenPosition{at.row, static_cast<uint16_t>(at.column + 1)};
  } else {
    shown_.reset();
    if (at.row < rows_) wraps_to_ = ScreenPosition{static_cast<uint16_t>(at.row + 1), 1};
  }
}

void AnsiTerminal::scroll_up(uint16_t top, uint16_t bottom) {
  drawing(columns_);
  set_pen(0x07);  // the new row is blank in the terminal's own colours
  if (bottom >= rows_) last_row_drawn_.assign(columns_, 0);
  if (lowest_drawn_ > top && lowest_drawn_ <= bottom) --lowest_drawn_;
  if (top == bottom) {
    move_to(ScreenPosition{top, 1});
    out_ += "\x1b[2K";
    return;
  }
  // The region keeps the rows outside it, row R among them, where they are;
  // a line feed at its bottom margin moves only the rows inside it.
  out_ += "\x1b[";
  append_decimal(out_, top);
  out_ += ';';
  append_decimal(out_, bottom);
  out_ += "r\x1b[";
  append_decimal(out_, bottom);
  out_ += ";1H\n";
  out_ += kResetMargins;
  margins_in_out_ = true;
  wraps_to_.reset();
  shown_.reset();  // resetting the margins homes the cursor on some terminals, not all
}

TerminalModes AnsiTerminal::modes_in_force() const {
  TerminalModes m;
  m.pen = pen_ >= 0 && pen_ != 0x07;
  m.shape = form_ != CursorShape::startup;
  m.cursor_hidden = cursor_shown_ != true;
  m.shape_found = shape_found_;
  if (std::find(last_row_drawn_.begin(), last_row_drawn_.end(), 1) != last_row_drawn_.end()) m.key_line_row = rows_;
  m.keypad = keys_set_ && options_.keypad_transmit;
  m.meta_escape = keys_set_ && options_.meta_sends_escape;
  // Below what was drawn, and below the cursor unless it stands at the
  // start of a row of its own already.
  if (cursor_ && (cursor_->column > 1 || cursor_->row <= lowest_drawn_)) {
    m.end_row = std::max(lowest_drawn_, cursor_->row);
  }
  return m;
}

void AnsiTerminal::flush(bool at_end) {
  if (!options_.screen) {
    out_.clear();
    drawing_from_ = std::string::npos;
    cells_drawn_ = 0;
    return;
  }
  // At the end the terminal's own cursor comes back, whatever the BIOS's.
  if (at_end) shape_ = CursorShape::startup;
  const TerminalModes before = written_;
  const bool hid = settle_cursor();
  // While bytes are on their way, a signal restores whatever they may set,
  // or may still find set; once written, exactly what is in force.
  TerminalModes in_force = modes_in_force();
  TerminalModes underway = in_force;
  underway.margins = margins_in_out_;
  underway.pen = before.pen || in_force.pen;
  underway.shape = before.shape || in_force.shape;
  underway.cursor_hidden = before.cursor_hidden || in_force.cursor_hidden || hid;
  if (at_end) {
    // Back to the terminal's own colours, shape and visibility, in the
    // same write; the cursor stays where the program left it, the margins
    // were never left set and the console has removed the function-key
    // line itself.
    in_force.margins = false;
    in_force.key_line_row = 0;
    in_force.end_row = 0;
    char restore[terminal_restore_size];
    out_.append(restore, terminal_restore_sequence(in_force, restore));
    // DOS's command interpreter began its prompt on a new line; a shell
    // begins it wherever the cursor stands.
    if (cursor_ && cursor_->column > 1) out_ += "\r\n";
    in_force = TerminalModes{};
  }
  if (out_.empty()) return;
  line_.write(out_, underway, in_force);
  written_ = in_force;
  out_.clear();
  margins_in_out_ = false;
}

bool AnsiTerminal::take_input(int timeout_ms) {
  uint8_t buf[256];
  const TerminalLine::Received got = line_.receive(TerminalLine::Input::keyboard, buf, sizeof buf, timeout_ms);
  if (got.kind == TerminalLine::Received::Kind::gone) keyboard_gone_ = true;
  if (got.kind == TerminalLine::Received::Kind::changed) change_pending_ = true;
  if (got.kind == TerminalLine::Received::Kind::continued) change_pending_ = continued_ = true;
  if (got.kind != TerminalLine::Received::Kind::bytes) return !keyboard_gone_;
  last_input_ = line_.now();
  decoder_.feed(std::span<const uint8_t>(buf, got.count));
  return true;
}

void AnsiTerminal::expire_lone_escape() {
  if (decoder_.incomplete() && line_.now() - last_input_ >= KeyDecoder::lone_escape_delay) decoder_.time_out();
}

bool AnsiTerminal::key_waiting() {
  if (!options_.keyboard) return false;
  // Looking writes nothing: what a key's echo drew goes out in one write
  // when the program next waits.
  if (!decoder_.has_key() && !keyboard_gone_) {
    take_input(0);
    expire_lone_escape();
  }
  // A terminal that hung up has Ctrl-Break waiting, so that whatever polls
  // for keys reads it and ends instead of polling for ever.
  return decoder_.has_key() || keyboard_gone_;
}

bool AnsiTerminal::wait_for_key(bool until_change) {
  // A key already decoded is read at once, with nothing to show first.
  if (!decoder_.has_key() && !keyboard_gone_) flush();
  while (!decoder_.has_key() && !keyboard_gone_) {
    if (until_change && change_pending_) return false;
    int timeout_ms = -1;
    if (decoder_.incomplete()) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(line_.now() - last_input_);
      timeout_ms = static_cast<int>(std::max<int64_t>(0, (KeyDecoder::lone_escape_delay - waited).count()));
    }
    if (!take_input(timeout_ms)) break;
    expire_lone_escape();
  }
  return true;
}

KeyCode AnsiTerminal::read_key() {
  // Without a keyboard, or with the terminal gone (hung up), there will be
  // no key: Ctrl-Break stands in, which ends the line editor and any wait.
  constexpr KeyCode kCtrlBreak = 0x0000;
  if (!options_.keyboard) return kCtrlBreak;
  wait_for_key(false);
  if (!decoder_.has_key()) return kCtrlBreak;
  return decoder_.next_key();
}

std::optional<ScreenSize> AnsiTerminal::await_key() {
  if (options_.keyboard && !wait_for_key(true)) return take_change();
  return std::nullopt;
}

ScreenSize AnsiTerminal::take_change() {
  change_pending_ = false;
  const bool continued = continued_;
  continued_ = false;
  const uint16_t old_columns = columns_;
  const TerminalSize size = line_.size();
  if (size.columns > 0) columns_ = size.columns;
  if (size.rows > 0) rows_ = size.rows;
  // Where the cursor stands, the pen, the cursor's shape and what the last
  // row shows: the terminal may have changed any of them, or a stop may
  // have put them back as they were found.
  shown_.reset();
  wraps_to_.reset();
  pen_ = -1;
  cursor_shown_.reset();
  // A form of ours may be lost; where the terminal never told its own
  // shape, no form of ours was in force unless the program set one.
  if (shape_answered_ || form_ != CursorShape::startup) form_.reset();
  written_ = modes_in_force();
  last_row_drawn_.assign(columns_, 0);
  lowest_drawn_ = 0;
  if (cursor_) cursor_ = ScreenPosition{std::min(cursor_->row, rows_), std::min(cursor_->column, columns_)};
  // A stop put the keys' modes back; a resize left them, and asking again
  // does no harm.
  if (keys_set_) {
    if (options_.keypad_transmit) out_ += kKeypadTransmit;
    if (options_.meta_sends_escape) out_ += kMetaEscape;
  }
  after_change_ = AfterChange{};
  if (continued || options_.rewraps != Options::Rewraps::no)
    find_cursor_after_change(continued, columns_ > old_columns);
  return ScreenSize{columns_, rows_};
}

void AnsiTerminal::find_cursor_after_change(bool continued, bool wider) {
  const std::optional<CursorReport> report = ask_cursor_position(false);
  if (report && !continued) {
    const ScreenPosition at{std::min(report->row, rows_), std::min(report->column, columns_)};
    const bool joins = options_.rewraps == Options::Rewraps::both_ways || !wider;
    after_change_ = AfterChange{joins ? ScreenMoved::rewrapped : ScreenMoved::shifted, at};
    cursor_ = shown_ = at;
    return;
  }
  // Others drew meanwhile: the line goes on a new row below what they
  // drew, in the text window (rows 1 to R - 1). Where the terminal does not
  // say where that is, the text window's last row, after the screen has
  // moved up past whatever stands on row R.
  uint16_t row = rows_;
  uint16_t column = 2;
  if (report) {
    row = std::min(report->row, rows_);
    column = report->column;
  }
  uint16_t start = column > 1 ? static_cast<uint16_t>(row + 1) : row;
  const uint16_t bottom = rows_ > 1 ? static_cast<uint16_t>(rows_ - 1) : 1;
  if (start > bottom) {
    set_pen(0x07);
    out_ += "\x1b[";
    append_decimal(out_, rows_);
    out_ += ";1H";
    out_.append(start - bottom, '\n');
    start = bottom;
  }
  const ScreenPosition at{start, 1};
  after_change_ = AfterChange{ScreenMoved::from_cursor, at};
  cursor_ = at;
  shown_.reset();
}

void AnsiTerminal::discard_typed_keys() {
  decoder_.clear();
  if (options_.keyboard) line_.discard_input();
}

void AnsiTerminal::wait(uint32_t microseconds) {
  flush();
  line_.sleep(microseconds);
}

}  // namespace glimro::platform
