#include "support/console.h"

#include <algorithm>

#include "support/channels.h"
#include "support/failure.h"
#include "support/field.h"

namespace glimro::support {

using platform::CursorShape;
using platform::KeyCode;

namespace {
constexpr uint8_t attribute = 0x07;  // light grey on black
constexpr int redirected_width = 80;
constexpr char prompt[] = "? ";
}  // namespace

void Console::setup() {
  auto is_console = [&](platform::Handle h, uint16_t bit) {
    auto info = dos_.device_info(h);
    return info.ok() && (info.value & platform::device_bit::character_device) && (info.value & bit);
  };
  input_console_ = is_console(platform::standard_input, platform::device_bit::console_input);
  output_console_ = is_console(platform::standard_output, platform::device_bit::console_output);
}

void Console::ensure_screen() {
  if (screen_ready_) return;
  screen_ready_ = true;
  platform::VideoState v = bios_.video_state();
  columns_ = std::max<int>(1, v.columns);
  rows_ = std::max<int>(1, v.rows);
  bottom_ = rows_ > 1 ? rows_ - 1 : 1;
  if (!v.text_mode) {
    bios_.set_text_mode();
    row_ = column_ = 1;
  } else {
    row_ = std::clamp<int>(v.cursor_row, 1, rows_);
    column_ = std::clamp<int>(v.cursor_column, 1, columns_);
  }
  bios_.set_cursor_shape(CursorShape::hidden);
  // The last row stays out of the text window: starting there, the window
  // moves up one row first.
  if (row_ > bottom_) {
    bios_.scroll_up(1, bottom_);
    row_ = bottom_;
  }
}

void Console::screen_put(uint8_t ch) {
  if (column_ > columns_) screen_line_end();
  bios_.write_char(row_, column_, ch, attribute);
  ++column_;
}

void Console::screen_line_end() {
  column_ = 1;
  if (row_ >= bottom_) {
    bios_.scroll_up(1, bottom_);
    row_ = bottom_;
  } else {
    ++row_;
  }
}

void Console::stdout_put(uint8_t ch) {
  // One byte a write, unbuffered; a byte that cannot be written is lost.
  (void)dos_.write(platform::standard_output, std::span<const uint8_t>(&ch, 1));
  ++written_since_line_end_;
}

void Console::put(uint8_t ch) {
  if (output_console_) {
    ensure_screen();
    screen_put(ch);
  } else {
    stdout_put(ch);
  }
}

void Console::line_end() {
  if (output_console_) {
    ensure_screen();
    screen_line_end();
  } else {
    stdout_put(0x0D);
    stdout_put(0x0A);
    written_since_line_end_ = 0;
  }
}

void Console::print(std::string_view s, bool with_line_end) {
  if (output_console_) ensure_screen();
  const int column = output_console_ ? column_ : written_since_line_end_ + 1;
  const int width = output_console_ ? columns_ : redirected_width;
  const int size = static_cast<int>(s.size());
  if (column > 1 && (size >= 256 || size > width - (column - 1))) line_end();
  for (char c : s) put(static_cast<uint8_t>(c));
  if (with_line_end) line_end();
}

std::string Console::pause() {
  for (;;) {
    for (const char* p = prompt; *p; ++p) put(static_cast<uint8_t>(*p));
    std::string line = read_line();
    line_end();
    // The echo went to the screen, the line to the redirected output: the
    // screen gets a line end of its own so the echoed line stays there.
    if (!output_console_ && input_console_) screen_line_end();
    if (auto field = take_string_field(line)) return *field;
    line_end();
    for (char c : std::string_view("Redo from start")) put(static_cast<uint8_t>(c));
    line_end();
  }
}

namespace {

// Division and remainder rounding down, for places above the window.
long floor_div(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

Console::Place Console::at(long i) const {
  const long linear = origin_column_ - 1 + i;
  return {origin_row_ + static_cast<int>(floor_div(linear, columns_)),
          static_cast<int>(linear - floor_div(linear, columns_) * columns_) + 1};
}

char Console::shown_at(const std::string& text, long i) const {
  if (i < -prompt_) return ' ';
  if (i < 0) return prompt[prompt_ + i];
  return static_cast<size_t>(i) < text.size() ? text[static_cast<size_t>(i)] : ' ';
}

void Console::draw(const std::string& text, long first, long last, size_t cursor) {
  for (long i = first; i < last; ++i) {
    Place p = at(i);
    // On a screen too small for the line, what is near the cursor shows.
    while (p.row > bottom_ && at(static_cast<long>(cursor)).row > 1) {
      bios_.scroll_up(1, bottom_);
      --origin_row_;
      --p.row;
    }
    if (p.row < 1 || p.row > bottom_) continue;
    bios_.write_char(p.row, p.column, static_cast<uint8_t>(shown_at(text, i)), attribute);
  }
}

void Console::redraw(const std::string& before, const std::string& after, size_t cursor) {
  const size_t first =
      std::mismatch(before.begin(), before.begin() + std::min(before.size(), after.size()), after.begin()).first -
      before.begin();
  const size_t last = std::max(before.size(), after.size());
  // A row's first character is drawn right after the last of the row
  // above, so that the terminal wraps on to it and takes the rows for one
  // line, which a terminal that rewraps its rows keeps whole.
  size_t from = first;
  if (from > 0 && at(static_cast<long>(from)).column == 1) --from;
  draw(after, static_cast<long>(from), static_cast<long>(last), cursor);
}

void Console::reveal(const std::string& text, size_t i) {
  const Place p = at(static_cast<long>(i));
  if (p.row > bottom_) {
    const int rows = p.row - bottom_;
    for (int k = 0; k < rows; ++k) bios_.scroll_up(1, bottom_);
    origin_row_ -= rows;
    // The rows that came in show what of the line stands there.
    for (long j = -prompt_; j < static_cast<long>(text.size()); ++j) {
      const Place q = at(j);
      if (q.row > bottom_ - rows && q.row <= bottom_ && q.row >= 1) {
        bios_.write_char(q.row, q.column, static_cast<uint8_t>(shown_at(text, j)), attribute);
      }
    }
  } else if (p.row < 1) {
    origin_row_ += 1 - p.row;
    // The window holds only the line: its rows again from the top, blanks
    // after its end.
    const long first = (1 - origin_row_) * static_cast<long>(columns_) - (origin_column_ - 1);
    const long last = (bottom_ - origin_row_ + 1) * static_cast<long>(columns_) - (origin_column_ - 1);
    for (long j = first; j < last; ++j) {
      const Place q = at(j);
      bios_.write_char(q.row, q.column, static_cast<uint8_t>(shown_at(text, j)), attribute);
    }
  }
}

void Console::blank_row(int r, int column) {
  for (int c = column; c <= columns_; ++c) bios_.write_char(r, c, ' ', attribute);
}

void Console::relayout(const std::string& text, size_t cursor) {
  // Where the line stood: its first row and column (the rows of the screen
  // are taken to be where they were), and its last row.
  const long start = static_cast<long>(origin_row_ - 1) * columns_ + origin_column_ - 1 - prompt_;
  const int start_row = static_cast<int>(floor_div(start, columns_)) + 1;
  const int start_column = static_cast<int>(start - floor_div(start, columns_) * columns_) + 1;
  const int old_last_row = at(static_cast<long>(text.size())).row;
  const int old_rows = rows_;
  const Place old_cursor = at(static_cast<long>(cursor));

  const platform::VideoState v = bios_.video_state();
  columns_ = std::max<int>(1, v.columns);
  rows_ = std::max<int>(1, v.rows);
  bottom_ = rows_ > 1 ? rows_ - 1 : 1;

  int row = std::clamp(start_row, 1, bottom_);
  int column = std::min(start_column, columns_);
  if (v.moved == platform::ScreenMoved::from_cursor) {
    row = std::clamp<int>(v.cursor_row, 1, bottom_);
    column = std::min<int>(v.cursor_column, columns_);
  } else if (v.moved == platform::ScreenMoved::rewrapped) {
    // The line's rows, from the start of its first, ran on as one line of
    // the terminal's, which it laid out anew at its new width: the cursor
    // stands as far from that start as the editor's cursor did.
    const long offset = start_column - 1 + prompt_ + static_cast<long>(cursor);
    const int first_row = v.cursor_row - static_cast<int>(offset / columns_);
    row = std::clamp(first_row + (start_column - 1) / columns_, 1, bottom_);
    column = (start_column - 1) % columns_ + 1;
  } else if (v.moved == platform::ScreenMoved::shifted) {
    row = std::clamp(v.cursor_row - (old_cursor.row - start_row), 1, bottom_);
  }
  const long origin = static_cast<long>(row - 1) * columns_ + column - 1 + prompt_;
  origin_row_ = static_cast<int>(origin / columns_) + 1;
  origin_column_ = static_cast<int>(origin % columns_) + 1;

  // Nothing of the old layout stays: not the function-key line where the
  // last row was, not the rows the line covered or now covers.
  if (function_keys_shown_ && old_rows >= 2 && old_rows < rows_) blank_row(old_rows, 1);
  if (!function_keys_shown_ && rows_ >= 2 && start_row <= rows_ && old_last_row >= rows_) blank_row(rows_, 1);
  // Where the rows moved, what is left of the old layout may be anywhere
  // below the line's start, the function-key line among it.
  const bool moved = v.moved != platform::ScreenMoved::no;
  if (moved && !function_keys_shown_ && rows_ >= 2) blank_row(rows_, 1);
  const int last_row =
      moved ? bottom_ : std::min(bottom_, std::max(old_last_row, at(static_cast<long>(text.size())).row));
  for (int r = row; r <= last_row; ++r) blank_row(r, r == row ? column : 1);
  draw(text, -prompt_, static_cast<long>(text.size()), cursor);
  if (function_keys_shown_) show_function_keys(true);
}

void Console::show_function_keys(bool shown) {
  function_keys_shown_ = shown;
  if (rows_ < 2) return;
  std::string line(columns_, ' ');
  if (shown) {
    const int keys = std::min(10, columns_ / 8);
    for (int k = 1; k <= keys; ++k) {
      // 1 to 10, each at the start of its eight columns.
      const size_t at = static_cast<size_t>(k - 1) * 8;
      if (k < 10) {
        line[at] = static_cast<char>('0' + k);
      } else {
        line[at] = '1';
        line[at + 1] = '0';
      }
    }
  }
  for (int c = 0; c < columns_; ++c) {
    bios_.write_char(rows_, c + 1, static_cast<uint8_t>(line[c]), attribute);
  }
}

KeyCode Console::next_key(const LineEditor& editor) {
  if (pending_) {
    const KeyCode key = *pending_;
    pending_.reset();
    return key;
  }
  if (!input_console_) {
    // The prompt and the echo are on the screen before the read waits for
    // a pipe that has nothing yet.
    if (output_console_) bios_.present();
    uint8_t byte = 0;
    auto got = dos_.read(platform::standard_input, std::span<uint8_t>(&byte, 1));
    if (!got.ok()) {
      const platform::Outcome& o = got.outcome;
      fail(o.kind == platform::Outcome::Kind::critical ? critical_failure(o.critical, false)
                                                       : Failure::path_file_access_error);
    }
    if (got.value == 0) fail(Failure::input_past_end_of_file);
    return key_of_input_byte(byte);
  }
  if (bios_.key_waiting()) return bios_.read_key();
  // The cursor shows only while the editor waits.
  for (;;) {
    reveal(editor.text(), editor.cursor());
    const Place p = at(static_cast<long>(editor.cursor()));
    bios_.set_cursor(p.row, p.column);
    bios_.set_cursor_shape(editor.insert_mode() ? CursorShape::half_block : CursorShape::underline);
    const bool changed = bios_.await_key();
    bios_.set_cursor_shape(CursorShape::hidden);
    if (!changed) break;
    relayout(editor.text(), editor.cursor());
  }
  return bios_.read_key();
}

std::string Console::read_line() {
  // The echo shows on the screen when either standard handle is the console.
  const bool echo = output_console_ || input_console_;
  if (echo) {
    ensure_screen();
    origin_row_ = row_;
    origin_column_ = column_;
    prompt_ = output_console_ ? static_cast<int>(sizeof prompt - 1) : 0;
  }
  LineEditor editor;
  for (;;) {
    const KeyCode key = next_key(editor);
    const std::string before = editor.text();
    EditResult result;
    const int ch = LineEditor::typed_char(key);
    if (ch >= 0 && input_console_) {
      // Characters typed faster than they are shown go in together.
      std::string group(1, static_cast<char>(ch));
      while (group.size() < 16 && bios_.key_waiting()) {
        const KeyCode more = bios_.read_key();
        const int next = LineEditor::typed_char(more);
        if (next < 0) {
          pending_ = more;
          break;
        }
        group += static_cast<char>(next);
      }
      result = editor.type(group);
    } else {
      result = editor.key(key);
    }
    if (echo) redraw(before, editor.text(), editor.cursor());

    switch (result) {
      case EditResult::none:
        break;
      case EditResult::beep:
        dos_.console_output(0x07);
        break;
      case EditResult::toggle_function_keys:
        if (echo) show_function_keys(!function_keys_shown_);
        break;
      case EditResult::enter:
      case EditResult::break_key: {
        const std::string& text = editor.text();
        if (echo) {
          // The cursor goes to the end of the text, so that what follows
          // starts from the text's last row.
          if (text.empty()) {
            reveal(text, 0);
            row_ = origin_row_;
            column_ = origin_column_;
          } else {
            reveal(text, text.size() - 1);
            const Place last = at(static_cast<long>(text.size() - 1));
            row_ = last.row;
            column_ = last.column + 1;
          }
        }
        if (result == EditResult::break_key) throw BreakKey{};
        if (!output_console_) {
          for (char c : text) stdout_put(static_cast<uint8_t>(c));
        }
        return text;
      }
    }
  }
}

void Console::before_direct_output() {
  if (!output_console_ || !screen_ready_) return;
  if (column_ > columns_) screen_line_end();
  bios_.set_cursor(row_, column_);
}

void Console::after_direct_output() {
  if (!output_console_ || !screen_ready_) return;
  const platform::VideoState v = bios_.video_state();
  row_ = v.cursor_row;
  column_ = v.cursor_column;
}

void Console::restore() {
  if (!screen_ready_) return;
  if (function_keys_shown_) show_function_keys(false);
  bios_.set_cursor(row_, std::min(column_, columns_));
  bios_.set_cursor_shape(CursorShape::startup);
}

}  // namespace glimro::support
