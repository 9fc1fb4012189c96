// The console's part of the PC's text screen: the text window above the
// last row, the cursor that printing moves through it, and what is shown
// when the program starts using it and when it ends.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace glimro::support {

inline constexpr uint8_t screen_attribute = 0x07;  // light grey on black

class Screen {
 public:
  explicit Screen(platform::Bios& bios) : bios_(bios) {}

  // True once anything has been shown on the screen.
  bool used() const { return used_; }
  // The first use: the screen's size and cursor as the BIOS reports them,
  // a text mode set where the mode is not one, the cursor hidden, and the
  // window moved up when the cursor stood on the last row. Later calls do
  // nothing.
  void start();
  // Teletype output in the text window: a character at the cursor, and a
  // line end that scrolls the window from its last row.
  void put(uint8_t ch);
  void line_end();

  int columns() const { return columns_; }  // W
  int rows() const { return rows_; }        // R
  int bottom() const { return bottom_; }    // last row of the text window
  int row() const { return row_; }
  // W + 1 after a character went into column W.
  int column() const { return column_; }
  void move_cursor(int row, int column) {
    row_ = row;
    column_ = column;
  }
  // The screen's size again, after it changed behind the program; answers
  // what the BIOS reported.
  platform::VideoState measure();

  // The character with the console's attribute; the cursor stays.
  void write_at(int row, int column, uint8_t ch) {
    bios_.write_char(static_cast<uint16_t>(row), static_cast<uint16_t>(column), ch, screen_attribute);
  }
  // The text window up one row, a blank row coming in at its bottom.
  void scroll() { bios_.scroll_up(1, static_cast<uint16_t>(bottom_)); }
  // Blanks on row r from column on.
  void blank_row(int r, int column);

  // Around output that goes to the screen through DOS at the hardware
  // cursor (the driver's report): the cursor placed at the console's
  // before, and taken from the hardware after.
  void before_direct_output();
  void after_direct_output();
  // At the program end: the cursor shown where the last character went,
  // with the shape it had at start-up.
  void restore();

 private:
  platform::Bios& bios_;
  bool used_ = false;
  int columns_ = 80;
  int rows_ = 25;
  int bottom_ = 24;
  int row_ = 1;
  int column_ = 1;
};

}  // namespace glimro::support
