/*
 * Keeps the cursor, screen size and half-read key of a PC text screen, and turns BIOS and DOS
 * console calls into a host's drawing primitives. Drawing and cursor calls first go through
 * start(), which asks the host for its screen once. Positions are brought onto the screen or
 * dropped before the host sees them, and the cursor kept here is the one that counts: the host is
 * told of it after each change.
 */
#include "platform/pc_screen.h"

#include <algorithm>

namespace glimro::platform {

namespace {
constexpr uint8_t attribute_07 = 0x07;
}  // namespace

void PcScreen::start() {
  if (started_) return;
  started_ = true;
  const VideoState found = host_.find_screen();
  text_mode_ = found.text_mode;
  // A size of 0 becomes 1, since the clamp in on_screen() needs an upper bound no less than 1.
  // Both sizes must be set before the cursor is clamped to them.
  columns_ = std::max<uint16_t>(found.columns, 1);
  rows_ = std::max<uint16_t>(found.rows, 1);
  cursor_ = on_screen(found.cursor_row, found.cursor_column);
  host_.cursor_found(cursor_);
}

ScreenPosition PcScreen::on_screen(uint16_t row, uint16_t column) const {
  return {std::clamp<uint16_t>(row, 1, rows_), std::clamp<uint16_t>(column, 1, columns_)};
}

VideoState PcScreen::video_state() {
  start();
  VideoState s;
  s.text_mode = text_mode_;
  s.columns = columns_;
  s.rows = rows_;
  s.cursor_row = cursor_.row;
  s.cursor_column = cursor_.column;
  s.moved = moved_;
  return s;
}

void PcScreen::set_text_mode() {
  start();
  host_.clear_screen();
  text_mode_ = true;
  cursor_ = ScreenPosition{};
  host_.place_cursor(cursor_);
}

void PcScreen::set_cursor(uint16_t row, uint16_t column) {
  start();
  cursor_ = on_screen(row, column);
  host_.place_cursor(cursor_);
}

void PcScreen::set_cursor_shape(CursorShape shape) {
  start();
  host_.set_cursor_shape(shape);
}

void PcScreen::write_char(uint16_t row, uint16_t column, uint8_t ch, uint8_t attribute) {
  start();
  // A cell off the screen is dropped, not clamped as the cursor is, or it would overwrite one at
  // the edge.
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return;
  host_.write_cell(ScreenPosition{row, column}, ch, attribute);
}

void PcScreen::scroll_up(uint16_t top, uint16_t bottom) {
  start();
  top = std::max<uint16_t>(top, 1);
  bottom = std::min(bottom, rows_);
  // Rows 0 to 0 become 1 to 0 here, an empty range that the host must not be given.
  if (top > bottom) return;
  host_.scroll_up(top, bottom);
}

bool PcScreen::key_waiting() { return host_.key_waiting(); }

KeyCode PcScreen::read_key() { return host_.read_key(); }

bool PcScreen::await_key() {
  start();
  const std::optional<ScreenSize> size = host_.await_key();
  // False means that a key is waiting, true that the screen changed.
  if (!size) return false;
  columns_ = std::max<uint16_t>(size->columns, 1);
  rows_ = std::max<uint16_t>(size->rows, 1);
  const ScreenHost::AfterChange after = host_.after_change();
  moved_ = after.moved;
  // The host's cursor counts only if the drawing moved; otherwise the old one stays. Either is
  // then clamped to the new size: row 25 on a screen now 20 rows high becomes row 20.
  if (moved_ != ScreenMoved::no) cursor_ = after.cursor;
  cursor_ = on_screen(cursor_.row, cursor_.column);
  host_.place_cursor(cursor_);
  return true;
}

void PcScreen::wait(uint32_t microseconds) { host_.wait(microseconds); }

void PcScreen::present() {
  // Nothing drawn yet: nothing to show, and no reason to look at the screen.
  if (started_) host_.present();
}

void PcScreen::line_feed() {
  const uint16_t bottom = text_bottom();
  // On 25 rows the bottom is 24: from row 24 or 25, rows 1 to 24 scroll and the cursor ends on 24.
  // Only the field changes here; teletype() tells the host.
  if (cursor_.row >= bottom) {
    host_.scroll_up(1, bottom);
    cursor_.row = bottom;
  } else {
    ++cursor_.row;
  }
}

void PcScreen::teletype(uint8_t ch) {
  start();
  // DOS wrote each character of function 06h as it came; here they are
  // gathered with the rest of the drawing, which the host shows before the
  // program next waits (for a key, for a time, for input) and at the end:
  // the same screen, in one write instead of one a character.
  switch (ch) {
    case '\r':
      cursor_.column = 1;
      break;
    case '\n':
      line_feed();
      break;
    case 0x07:
      host_.beep();
      break;
    case 0x08:
      if (cursor_.column > 1) --cursor_.column;
      break;
    default:
      host_.write_cell(cursor_, ch, attribute_07);
      if (cursor_.column < columns_) {
        ++cursor_.column;
      } else {
        // The wrap comes at once, not with the next character, so filling the last column of the
        // bottom text row already scrolls.
        cursor_.column = 1;
        line_feed();
      }
      break;
  }
  host_.place_cursor(cursor_);
}

void PcScreen::discard_typed_keys() {
  pending_scan_.reset();
  host_.discard_typed_keys();
}

uint8_t PcScreen::read_char() {
  if (pending_scan_) {
    const uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  const KeyCode key = host_.read_key();
  const auto ch = static_cast<uint8_t>(key & 0xFF);
  // Up, 4800h, gives 00h now and 48h on the next call, which doesn't ask the host.
  if (ch == 0) pending_scan_ = static_cast<uint8_t>(key >> 8);
  return ch;
}

}  // namespace glimro::platform
