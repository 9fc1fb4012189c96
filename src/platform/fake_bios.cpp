// The fake PC screen and keyboard: cells in memory, keys from queues.
#include "platform/fake.h"

#include <stdexcept>

namespace glimro::platform {

// The cells and state are given the same size here. The bounds checks use state while the indexing
// uses cells, so the two must stay in step.
FakeBios::FakeBios(uint16_t columns, uint16_t rows)
    : cells(rows, std::string(columns, ' ')) {
  state.columns = columns;
  state.rows = rows;
}

std::string FakeBios::text(uint16_t r) const {
  std::string s = row(r);
  // For an all-blank row find_last_not_of gives npos, and adding 1 wraps to 0, so the whole string
  // is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void FakeBios::teletype(uint8_t ch) {
  switch (ch) {
    case 0x07:
      ++bells;
      return;
    case 0x0D:
      state.cursor_column = 1;
      return;
    case 0x0A:
      // A line feed scrolls from the last row but one: with 25 rows, a cursor on row 24 stays
      // there while rows 1 to 24 move up, and row 25 is left alone.
      if (state.cursor_row >= state.rows - 1) {
        scroll_up(1, state.rows - 1);
      } else {
        ++state.cursor_row;
      }
      return;
    case 0x08:
      if (state.cursor_column > 1) --state.cursor_column;
      return;
    default:
      write_char(state.cursor_row, state.cursor_column, ch, 0x07);
      // On 80 columns a character written in column 80 moves the cursor to 81, which becomes
      // column 1 plus a line feed.
      if (++state.cursor_column > state.columns) {
        state.cursor_column = 1;
        teletype(0x0A);
      }
  }
}

VideoState FakeBios::video_state() { return state; }

void FakeBios::set_text_mode() {
  ++text_mode_sets;
  for (auto& r : cells) r.assign(state.columns, ' ');
  state.text_mode = true;
  state.cursor_row = state.cursor_column = 1;
}

void FakeBios::set_cursor(uint16_t row, uint16_t column) {
  if (row < 1 || row > state.rows || column < 1 || column > state.columns) {
    throw std::out_of_range("cursor placed off the screen");
  }
  state.cursor_row = row;
  state.cursor_column = column;
}

void FakeBios::set_cursor_shape(CursorShape s) {
  shape = s;
  shapes_shown.push_back(s);
}

void FakeBios::write_char(uint16_t row, uint16_t column, uint8_t ch, uint8_t attribute) {
  if (row < 1 || row > state.rows || column < 1 || column > state.columns || attribute != 0x07) {
    throw std::out_of_range("character written off the screen or in another colour");
  }
  cells[row - 1][column - 1] = static_cast<char>(ch);
}

void FakeBios::scroll_up(uint16_t top, uint16_t bottom) {
  ++scrolls;
  // Going downwards, each row is copied from the one below before that one is overwritten.
  for (uint16_t r = top; r < bottom; ++r) cells[r - 1] = cells[r];
  cells[bottom - 1].assign(state.columns, ' ');
}

bool FakeBios::key_waiting() { return !keys.empty(); }

KeyCode FakeBios::read_key() {
  if (keys.empty()) {
    // Throwing ends a test that would otherwise wait forever.
    if (later_keys.empty()) throw std::runtime_error("the program waits for a key nobody types");
    keys.push_back(later_keys.front());
    later_keys.pop_front();
  }
  KeyCode k = keys.front();
  keys.pop_front();
  return k;
}

}  // namespace glimro::platform
