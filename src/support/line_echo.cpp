#include "support/line_echo.h"

#include <algorithm>

namespace glimro::support {

namespace {

// Division and remainder rounding down, for places above the window.
long floor_div(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
long floor_mod(long a, long b) { return a - floor_div(a, b) * b; }

}  // namespace

void LineEcho::begin(bool prompt_shown) {
  origin_row_ = screen_.row();
  origin_column_ = screen_.column();
  prompt_ = prompt_shown ? static_cast<int>(sizeof pause_prompt - 1) : 0;
}

LineEcho::Place LineEcho::at(long i) const {
  const long linear = origin_column_ - 1 + i;
  const long columns = screen_.columns();
  return {origin_row_ + static_cast<int>(floor_div(linear, columns)), static_cast<int>(floor_mod(linear, columns)) + 1};
}

char LineEcho::shown_at(const std::string& text, long i) const {
  if (i < -prompt_) return ' ';
  if (i < 0) return pause_prompt[prompt_ + i];
  return static_cast<size_t>(i) < text.size() ? text[static_cast<size_t>(i)] : ' ';
}

void LineEcho::draw(const std::string& text, long first, long last, size_t cursor) {
  const int bottom = screen_.bottom();
  for (long i = first; i < last; ++i) {
    Place p = at(i);
    // On a screen too small for the line, what is near the cursor shows.
    while (p.row > bottom && at(static_cast<long>(cursor)).row > 1) {
      screen_.scroll();
      --origin_row_;
      --p.row;
    }
    if (p.row < 1 || p.row > bottom) continue;
    screen_.write_at(p.row, p.column, static_cast<uint8_t>(shown_at(text, i)));
  }
}

void LineEcho::redraw(const std::string& before, const std::string& after, size_t cursor) {
  const size_t common = std::min(before.size(), after.size());
  const size_t first = std::mismatch(before.begin(), before.begin() + common, after.begin()).first - before.begin();
  const size_t last = std::max(before.size(), after.size());
  // A row's first character is drawn right after the last of the row
  // above, so that the terminal wraps on to it and takes the rows for one
  // line, which a terminal that rewraps its rows keeps whole.
  size_t from = first;
  if (from > 0 && at(static_cast<long>(from)).column == 1) --from;
  draw(after, static_cast<long>(from), static_cast<long>(last), cursor);
}

void LineEcho::draw_rows_below(const std::string& text, int rows) {
  const int bottom = screen_.bottom();
  for (long j = -prompt_; j < static_cast<long>(text.size()); ++j) {
    const Place q = at(j);
    if (q.row > bottom - rows && q.row <= bottom && q.row >= 1) {
      screen_.write_at(q.row, q.column, static_cast<uint8_t>(shown_at(text, j)));
    }
  }
}

void LineEcho::draw_window(const std::string& text) {
  const long columns = screen_.columns();
  const long first = (1 - origin_row_) * columns - (origin_column_ - 1);
  const long last = (screen_.bottom() - origin_row_ + 1) * columns - (origin_column_ - 1);
  for (long j = first; j < last; ++j) {
    const Place q = at(j);
    screen_.write_at(q.row, q.column, static_cast<uint8_t>(shown_at(text, j)));
  }
}

void LineEcho::reveal(const std::string& text, size_t i) {
  const Place p = at(static_cast<long>(i));
  if (p.row > screen_.bottom()) {
    const int rows = p.row - screen_.bottom();
    for (int k = 0; k < rows; ++k) screen_.scroll();
    origin_row_ -= rows;
    // The rows that came in show what of the line stands there.
    draw_rows_below(text, rows);
  } else if (p.row < 1) {
    origin_row_ += 1 - p.row;
    // The window holds only the line.
    draw_window(text);
  }
}

long LineEcho::start_cell() const {
  return static_cast<long>(origin_row_ - 1) * screen_.columns() + origin_column_ - 1 - prompt_;
}

void LineEcho::move_origin(long cell) {
  const long columns = screen_.columns();
  origin_row_ = static_cast<int>(cell / columns) + 1;
  origin_column_ = static_cast<int>(cell % columns) + 1;
}

void LineEcho::relayout(const std::string& text, size_t cursor) {
  // Where the line stood: its first row and column (the rows of the screen
  // are taken to be where they were), and its last row.
  const long start = start_cell();
  const int start_row = static_cast<int>(floor_div(start, screen_.columns())) + 1;
  const int start_column = static_cast<int>(floor_mod(start, screen_.columns())) + 1;
  const int old_last_row = at(static_cast<long>(text.size())).row;
  const int old_rows = screen_.rows();
  const Place old_cursor = at(static_cast<long>(cursor));

  const platform::VideoState v = screen_.measure();
  const int rows = screen_.rows();
  const int columns = screen_.columns();
  const int bottom = screen_.bottom();
  int row = std::clamp(start_row, 1, bottom);
  int column = std::min(start_column, columns);
  if (v.moved == platform::ScreenMoved::from_cursor) {
    row = std::clamp<int>(v.cursor_row, 1, bottom);
    column = std::min<int>(v.cursor_column, columns);
  } else if (v.moved == platform::ScreenMoved::rewrapped) {
    // The line's rows, from the start of its first, ran on as one line of
    // the terminal's, which it laid out anew at its new width: the cursor
    // stands as far from that start as the editor's cursor did.
    const long offset = start_column - 1 + prompt_ + static_cast<long>(cursor);
    const int first_row = v.cursor_row - static_cast<int>(offset / columns);
    row = std::clamp(first_row + (start_column - 1) / columns, 1, bottom);
    column = (start_column - 1) % columns + 1;
  } else if (v.moved == platform::ScreenMoved::shifted) {
    row = std::clamp(v.cursor_row - (old_cursor.row - start_row), 1, bottom);
  }
  move_origin(static_cast<long>(row - 1) * columns + column - 1 + prompt_);

  // Nothing of the old layout stays: not the function-key line where the
  // last row was, not the rows the line covered or now covers.
  if (function_keys_shown_ && old_rows >= 2 && old_rows < rows) screen_.blank_row(old_rows, 1);
  if (!function_keys_shown_ && rows >= 2 && start_row <= rows && old_last_row >= rows) screen_.blank_row(rows, 1);
  // Where the rows moved, what is left of the old layout may be anywhere
  // below the line's start, the function-key line among it.
  const bool moved = v.moved != platform::ScreenMoved::no;
  if (moved && !function_keys_shown_ && rows >= 2) screen_.blank_row(rows, 1);
  const int last_row =
      moved ? bottom : std::min(bottom, std::max(old_last_row, at(static_cast<long>(text.size())).row));
  for (int r = row; r <= last_row; ++r) screen_.blank_row(r, r == row ? column : 1);
  draw(text, -prompt_, static_cast<long>(text.size()), cursor);
  if (function_keys_shown_) show_function_keys(true);
}

void LineEcho::finish(const std::string& text) {
  if (text.empty()) {
    reveal(text, 0);
    screen_.move_cursor(origin_row_, origin_column_);
    return;
  }
  reveal(text, text.size() - 1);
  const Place last = at(static_cast<long>(text.size() - 1));
  screen_.move_cursor(last.row, last.column + 1);
}

void LineEcho::show_function_keys(bool shown) {
  function_keys_shown_ = shown;
  const int columns = screen_.columns();
  if (screen_.rows() < 2) return;
  std::string line(static_cast<size_t>(columns), ' ');
  if (shown) {
    const int keys = std::min(10, columns / 8);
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
  for (int c = 0; c < columns; ++c) screen_.write_at(screen_.rows(), c + 1, static_cast<uint8_t>(line[c]));
}

}  // namespace glimro::support
