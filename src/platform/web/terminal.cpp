// The page's terminal as the PC's text screen and keyboard.
//
// xterm.js is an ECMA-48 terminal, and the page's screen is driven exactly
// as the POSIX host drives a terminal, with the same sequences (and no
// others), the glyphs of code page 437 in UTF-8:
//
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
//   BEL                   the beep (the page plays it).
//
// The cursor's position is never asked (ESC [ 6 n): the page knows where the
// terminal's cursor stands and says so at the start, and from there it is
// tracked here. Its size is the page's, 80 by 25.
//
// Keys are what xterm.js sends for them, the bytes a terminal sends, read by
// the same key decoder as on the POSIX host (Backspace is DEL, 7Fh, as
// xterm.js sends it). Waiting for a key gives the page back its event loop
// (the program's stack is put aside meanwhile), so the page keeps drawing
// and taking keys while the program waits.
//
// Output is gathered in a buffer and handed to the terminal in one piece
// where it must be seen: before waiting for or looking for a key, around
// teletype output, at a change of the cursor's shape, at the end.
#include "platform/web/terminal.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "platform/cp437.h"
#include "platform/key_decoder.h"

namespace glimro::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The page's side (web/page.js): the terminal's size and cursor, output,
// and the keys typed since the last look.
EM_JS(void, page_screen, (uint16_t* into), {
  const s = Module.screen.state();
  HEAPU16.set([s.columns, s.rows, s.row, s.column], into >> 1);
});
EM_JS(void, page_show, (const char* bytes, size_t count), {
  Module.screen.write(HEAPU8.slice(bytes, bytes + count));
});
EM_JS(size_t, page_take_keys, (uint8_t* into, size_t room), {
  return Module.screen.takeKeys(HEAPU8.subarray(into, into + room));
});
// Resolves when a key has come or after `milliseconds` (never, if negative).
EM_ASYNC_JS(void, page_await_keys, (int milliseconds), {
  await Module.screen.awaitKeys(milliseconds);
});
EM_JS(void, page_discard_keys, (), { Module.screen.discardKeys(); });

constexpr char kResetMargins[] = "\x1b[r";
constexpr char kResetPen[] = "\x1b[0m";
constexpr char kResetShape[] = "\x1b[0 q";
constexpr char kShowCursor[] = "\x1b[?25h";

// A number in decimal, as the sequences' parameters are written.
void append_number(std::string& out, unsigned value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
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

class XtermTerminal final : public PageTerminal {
 public:
  XtermTerminal() {
    uint16_t state[4] = {};
    page_screen(state);
    columns_ = std::max<uint16_t>(1, state[0]);
    rows_ = std::max<uint16_t>(1, state[1]);
    cursor_ = clamp(state[2], state[3]);
    shown_cursor_ = cursor_;
    page_discard_keys();  // keys typed before the program started are not its
  }
  ~XtermTerminal() override;

  VideoState video_state() override {
    return {true, columns_, rows_, cursor_.row, cursor_.column};
  }
  void set_text_mode() override;
  void set_cursor(uint16_t row, uint16_t column) override { cursor_ = clamp(row, column); }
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
  Position clamp(uint16_t row, uint16_t column) const {
    return {std::clamp<uint16_t>(row, 1, rows_), std::clamp<uint16_t>(column, 1, columns_)};
  }
  uint16_t text_bottom() const { return rows_ > 1 ? static_cast<uint16_t>(rows_ - 1) : 1; }

  void move_to(Position p);
  void set_pen(uint8_t attribute);
  void line_feed();
  void flush();
  // Takes what was typed; waits up to `milliseconds` for it first (-1:
  // until something comes, 0: not at all).
  void take_input(int milliseconds);
  void expire_lone_escape();

  std::string out_;  // drawn, not yet shown
  uint16_t columns_ = 80;
  uint16_t rows_ = 25;
  Position cursor_;                       // the BIOS's cursor
  std::optional<Position> shown_cursor_;  // where the terminal's cursor is, if known
  int pen_ = -1;                          // attribute of the terminal's SGR state; -1 unknown
  CursorShape shape_ = CursorShape::startup;
  bool shape_sent_ = false;  // a DECSCUSR other than 0 is in force

  KeyDecoder decoder_{KeyDecoder::Options{.erase = 0x7F, .utf8 = true}};
  Clock::time_point last_input_ = Clock::now();
  std::optional<uint8_t> pending_scan_;  // second half of an extended key for read_char
};

XtermTerminal::~XtermTerminal() {
  flush();
  std::string tail;
  if (pen_ >= 0 && pen_ != 0x07) tail += kResetPen;
  if (shape_ != CursorShape::startup) {
    if (shape_sent_) tail += kResetShape;
    tail += kShowCursor;
  }
  if (!tail.empty()) page_show(tail.data(), tail.size());
}

void XtermTerminal::set_text_mode() {
  out_ += "\x1b[0m\x1b[H\x1b[2J";
  pen_ = 0x07;
  cursor_ = Position{};
  shown_cursor_ = cursor_;
}

void XtermTerminal::set_cursor_shape(CursorShape shape) {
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
      if (shape_sent_) out_ += kResetShape;
      out_ += kShowCursor;
      shape_sent_ = false;
      break;
  }
  shape_ = shape;
  flush();
}

void XtermTerminal::move_to(Position p) {
  if (shown_cursor_ && *shown_cursor_ == p) return;
  out_ += "\x1b[";
  append_number(out_, p.row);
  out_ += ';';
  append_number(out_, p.column);
  out_ += 'H';
  shown_cursor_ = p;
}

void XtermTerminal::set_pen(uint8_t attribute) {
  if (pen_ == attribute) return;
  out_ += sgr_for(attribute);
  pen_ = attribute;
}

void XtermTerminal::write_char(uint16_t row, uint16_t column, uint8_t ch, uint8_t attribute) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return;
  move_to(Position{row, column});
  set_pen(attribute);
  append_utf8(out_, cp437_glyph(ch));
  // After the last column the terminal has a wrap pending: the next output
  // places the cursor afresh.
  if (column < columns_) shown_cursor_ = Position{row, static_cast<uint16_t>(column + 1)};
  else shown_cursor_.reset();
}

void XtermTerminal::scroll_up(uint16_t top, uint16_t bottom) {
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
  out_ += "\x1b[";
  append_number(out_, top);
  out_ += ';';
  append_number(out_, bottom);
  out_ += "r\x1b[";
  append_number(out_, bottom);
  out_ += ";1H\n";
  out_ += kResetMargins;
  shown_cursor_.reset();  // resetting the margins homes the cursor
}

void XtermTerminal::line_feed() {
  const uint16_t bottom = text_bottom();
  if (cursor_.row >= bottom) {
    scroll_up(1, bottom);
    cursor_.row = bottom;
  } else {
    ++cursor_.row;
  }
}

void XtermTerminal::teletype(uint8_t ch) {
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

void XtermTerminal::flush() {
  if (!shown_cursor_ || *shown_cursor_ != cursor_) move_to(cursor_);
  if (out_.empty()) return;
  page_show(out_.data(), out_.size());
  out_.clear();
}

void XtermTerminal::take_input(int milliseconds) {
  uint8_t buf[256];
  size_t n = page_take_keys(buf, sizeof buf);
  if (n == 0 && milliseconds != 0) {
    page_await_keys(milliseconds);
    n = page_take_keys(buf, sizeof buf);
  }
  if (n == 0) return;
  last_input_ = Clock::now();
  decoder_.feed(std::span<const uint8_t>(buf, n));
}

void XtermTerminal::expire_lone_escape() {
  if (decoder_.incomplete() && Clock::now() - last_input_ >= KeyDecoder::lone_escape_delay) decoder_.time_out();
}

bool XtermTerminal::key_waiting() {
  flush();
  if (!decoder_.has_key()) {
    take_input(0);
    expire_lone_escape();
  }
  return decoder_.has_key();
}

KeyCode XtermTerminal::read_key() {
  flush();
  while (!decoder_.has_key()) {
    int milliseconds = -1;
    if (decoder_.incomplete()) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_input_);
      milliseconds = static_cast<int>(std::max<int64_t>(0, (KeyDecoder::lone_escape_delay - waited).count()));
    }
    take_input(milliseconds);
    expire_lone_escape();
  }
  return decoder_.next_key();
}

void XtermTerminal::wait(uint32_t microseconds) {
  flush();
  emscripten_sleep(microseconds / 1000);
}

uint8_t XtermTerminal::read_char() {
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

void XtermTerminal::discard_typed_keys() {
  decoder_.clear();
  pending_scan_.reset();
  page_discard_keys();
}

}  // namespace

std::unique_ptr<PageTerminal> PageTerminal::open() { return std::make_unique<XtermTerminal>(); }

}  // namespace glimro::platform
