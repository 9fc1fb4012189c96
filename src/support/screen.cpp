/*
 * Writes characters through the BIOS at a cursor kept in row_ and column_, and sets the hardware
 * cursor only before direct output and in restore. Until start has run, those steps do nothing.
 */
#include "support/screen.h"

#include <algorithm>

namespace glimro::support {

platform::VideoState Screen::measure() {
  const platform::VideoState v = bios_.video_state();
  columns_ = std::max<int>(1, v.columns);
  rows_ = std::max<int>(1, v.rows);
  // 25 rows leave a window of 24; a one-row screen keeps its only row.
  bottom_ = rows_ > 1 ? rows_ - 1 : 1;
  return v;
}

void Screen::start() {
  if (used_) return;
  used_ = true;
  const platform::VideoState v = measure();
  if (!v.text_mode) {
    bios_.set_text_mode();
    row_ = column_ = 1;
  } else {
    row_ = std::clamp<int>(v.cursor_row, 1, rows_);
    column_ = std::clamp<int>(v.cursor_column, 1, columns_);
  }
  bios_.set_cursor_shape(platform::CursorShape::hidden);
  // The last row stays out of the text window: starting there, the window
  // moves up one row first.
  if (row_ > bottom_) {
    scroll();
    row_ = bottom_;
  }
}

void Screen::put(uint8_t ch) {
  if (column_ > columns_) line_end();
  write_at(row_, column_, ch);
  ++column_;
}

void Screen::line_end() {
  column_ = 1;
  // Direct output can leave row_ at 25 with bottom_ at 24, so the test is >= and the row goes back
  // to 24.
  if (row_ >= bottom_) {
    scroll();
    row_ = bottom_;
  } else {
    ++row_;
  }
}

void Screen::blank_row(int r, int column) {
  for (int c = column; c <= columns_; ++c) write_at(r, c, ' ');
}

void Screen::before_direct_output() {
  if (!used_) return;
  if (column_ > columns_) line_end();
  bios_.set_cursor(static_cast<uint16_t>(row_), static_cast<uint16_t>(column_));
}

void Screen::after_direct_output() {
  if (!used_) return;
  const platform::VideoState v = bios_.video_state();
  row_ = v.cursor_row;
  column_ = v.cursor_column;
}

void Screen::restore() {
  if (!used_) return;
  // A full row is not wrapped here: column 81 of 80 becomes 80, and nothing scrolls.
  bios_.set_cursor(static_cast<uint16_t>(row_), static_cast<uint16_t>(std::min(column_, columns_)));
  bios_.set_cursor_shape(platform::CursorShape::startup);
}

}  // namespace glimro::support
