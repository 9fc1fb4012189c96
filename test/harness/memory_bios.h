// The PC's screen and keyboard in memory for tests, the PC screen every host
// shares drawing into cells, keys typed from queues.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc_screen.h"
#include "platform/platform.h"

namespace glimro::testing {

using namespace platform;

// The PC's screen and keyboard over cells in memory and keys in queues: the
// screen every host shares (PcScreen), drawing into the cells. Stricter than
// a PC: a character written or a cursor placed off the screen, or drawn in
// another colour than 07h, throws, since the program never does either.
class MemoryBios : public PcScreen {
 public:
  MemoryBios(uint16_t columns = 80, uint16_t rows = 25);

  // --- set-up and inspection for tests ---
  // Size and mode, and the cursor: where it stands when the screen is first
  // used, then where the BIOS has it.
  VideoState state;
  CursorShape shape = CursorShape::startup;
  std::vector<std::string> cells;  // one string of W characters per row
  std::deque<KeyCode> keys;        // what read_key answers, in order
  // Keys that arrive only once the queue is empty and the program waits:
  // typed "later", so they are not typed faster than shown.
  std::deque<KeyCode> later_keys;
  // Changes of the screen behind the program (its window resized, or others
  // drawing on it while the program was stopped), each coming when the
  // program waits for a key once after_keys keys have been read. The cells
  // keep what fits of them, as a terminal's window does.
  struct Change {
    size_t after_keys = 0;
    uint16_t columns = 80;
    uint16_t rows = 25;
    char others_drew = 0;  // every cell shows this character, if not 0
  };
  std::deque<Change> changes;
  size_t keys_read = 0;
  // Called each time the program waits for a key (after any change), so
  // that a test can look at the screen as the user sees it then.
  std::function<void(const MemoryBios&)> awaiting;
  int text_mode_sets = 0;
  int bells = 0;
  uint64_t waited_microseconds = 0;
  int scrolls = 0;
  std::vector<CursorShape> shapes_shown;  // every shape set, in order

  std::string row(uint16_t r) const { return cells.at(r - 1); }
  // Row r without its trailing blanks.
  std::string text(uint16_t r) const;

  // --- Bios, checked ---
  void set_cursor(uint16_t row, uint16_t column) override;
  void write_char(uint16_t row, uint16_t column, uint8_t ch, uint8_t attribute) override;

 private:
  class Screen final : public ScreenHost {
   public:
    explicit Screen(MemoryBios& bios) : bios_(bios) {}
    VideoState find_screen() override { return bios_.state; }
    void cursor_found(ScreenPosition at) override;
    void place_cursor(ScreenPosition at) override;
    void set_cursor_shape(CursorShape shape) override;
    void clear_screen() override;
    void write_cell(ScreenPosition at, uint8_t ch, uint8_t attribute) override;
    void scroll_up(uint16_t top, uint16_t bottom) override;
    void beep() override { ++bios_.bells; }
    void present() override {}
    bool key_waiting() override { return !bios_.keys.empty(); }
    KeyCode read_key() override;
    std::optional<ScreenSize> await_key() override;
    void discard_typed_keys() override { bios_.keys.clear(); }
    void wait(uint32_t microseconds) override { bios_.waited_microseconds += microseconds; }

   private:
    MemoryBios& bios_;
  };

  Screen screen_{*this};
};

}  // namespace glimro::testing
