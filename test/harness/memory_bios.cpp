// The PC screen and keyboard in memory: cells, and keys from queues.
#include "harness/memory_bios.h"

#include <stdexcept>

namespace glimro::testing {

MemoryBios::MemoryBios(uint16_t columns, uint16_t rows) : PcScreen(screen_), cells(rows, std::string(columns, ' ')) {
  state.columns = columns;
  state.rows = rows;
}

std::string MemoryBios::text(uint16_t r) const {
  std::string s = row(r);
  // In an all-blank row nothing is found, and npos + 1 wraps to 0, so the whole string goes and
  // the result is empty.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void MemoryBios::set_cursor(uint16_t row, uint16_t column) {
  // Positions count from 1, and the limits are those in state, which await_key changes when a
  // resize comes.
  if (row < 1 || row > state.rows || column < 1 || column > state.columns) {
    throw std::out_of_range("cursor placed off the screen");
  }
  PcScreen::set_cursor(row, column);
}

void MemoryBios::write_char(uint16_t row, uint16_t column, uint8_t ch, uint8_t attribute) {
  if (row < 1 || row > state.rows || column < 1 || column > state.columns) {
    throw std::out_of_range("character written off the screen");
  }
  PcScreen::write_char(row, column, ch, attribute);
}

void MemoryBios::Screen::cursor_found(ScreenPosition at) {
  bios_.state.cursor_row = at.row;
  bios_.state.cursor_column = at.column;
}

void MemoryBios::Screen::place_cursor(ScreenPosition at) { cursor_found(at); }

void MemoryBios::Screen::set_cursor_shape(CursorShape s) {
  bios_.shape = s;
  bios_.shapes_shown.push_back(s);
}

void MemoryBios::Screen::clear_screen() {
  ++bios_.text_mode_sets;
  for (auto& r : bios_.cells) r.assign(bios_.state.columns, ' ');
  bios_.state.text_mode = true;
}

void MemoryBios::Screen::write_cell(ScreenPosition at, uint8_t ch, uint8_t attribute) {
  if (attribute != 0x07) throw std::out_of_range("character written in another colour");
  // The indexing is unchecked, so the position must already lie within the cells.
  bios_.cells[at.row - 1][at.column - 1] = static_cast<char>(ch);
}

void MemoryBios::Screen::scroll_up(uint16_t top, uint16_t bottom) {
  ++bios_.scrolls;
  auto& cells = bios_.cells;
  // Rows top to bottom count from 1, both included. Going upwards copies each row before it is
  // overwritten: for 2 to 4, row 3 goes to 2, row 4 to 3, and row 4 is blanked.
  for (uint16_t r = top; r < bottom; ++r) cells[r - 1] = cells[r];
  cells[bottom - 1].assign(bios_.state.columns, ' ');
}

KeyCode MemoryBios::Screen::read_key() {
  auto& keys = bios_.keys;
  if (keys.empty()) {
    auto& later = bios_.later_keys;
    // Throwing ends a test that would otherwise wait forever.
    if (later.empty()) throw std::runtime_error("the program waits for a key nobody types");
    keys.push_back(later.front());
    later.pop_front();
  }
  const KeyCode k = keys.front();
  keys.pop_front();
  ++bios_.keys_read;
  return k;
}

std::optional<ScreenSize> MemoryBios::Screen::await_key() {
  auto& changes = bios_.changes;
  // A change is held back while typed keys are queued or fewer than after_keys have been read.
  if (!bios_.keys.empty() || changes.empty() || changes.front().after_keys > bios_.keys_read) {
    if (bios_.awaiting) bios_.awaiting(bios_);
    if (bios_.keys.empty()) {
      auto& later = bios_.later_keys;
      if (later.empty()) throw std::runtime_error("the program waits for a key nobody types");
      // Only one later key moves over per wait; it stays queued for read_key to take and count.
      bios_.keys.push_back(later.front());
      later.pop_front();
    }
    return std::nullopt;
  }
  // Copied, since pop_front destroys the element.
  const Change c = changes.front();
  changes.pop_front();
  auto& cells = bios_.cells;
  cells.resize(c.rows, std::string(c.columns, ' '));
  for (auto& r : cells) {
    // Narrowing cuts a row at its right, widening pads it with blanks.
    r.resize(c.columns, ' ');
    if (c.others_drew != 0) r.assign(c.columns, c.others_drew);
  }
  bios_.state.columns = c.columns;
  bios_.state.rows = c.rows;
  return ScreenSize{c.columns, c.rows};
}

}  // namespace glimro::testing
