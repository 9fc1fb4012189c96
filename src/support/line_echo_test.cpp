// The line editor's echo through the pause: the line drawn anew when the
// screen changes behind the editor, and near the cursor when the screen is
// too small for it.
#include "support/line_echo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/memory_machine.h"
#include "support/console.h"

namespace glimro::support {
namespace {

using platform::KeyCode;
using testing::MemoryMachine;

constexpr KeyCode enter = 0x1C0D, ins = 0x5200, home = 0x4700, ctrl_t = 0x1414, esc = 0x011B;

KeyCode key(char c) { return static_cast<uint8_t>(c); }

// The screen changed behind the editor while it waited (its window resized,
// or others drew on it while the program was stopped): the line is drawn
// anew at the screen's width from its start row, nothing of the old layout
// left in the rows it covers, the function-key line on the last row. And on
// a screen too small for the line, the text near the cursor shows.
struct LayoutCase {
  const char* what;
  uint16_t columns, rows;  // at the start
  uint16_t start_row;      // where the cursor stood at the start
  std::vector<KeyCode> before;
  // The screen when it changes, after the keys before; 0 columns: no change.
  uint16_t new_columns, new_rows;
  char others_drew;
  std::vector<KeyCode> after;        // Enter follows
  std::vector<std::string> waiting;  // every row as the editor waits for Enter
  int cursor_row, cursor_column;     // where the cursor stands then
  int end_row;                       // the cursor's row after the pause and the restore
};

std::vector<KeyCode> keys_of(const std::string& s) {
  std::vector<KeyCode> k;
  for (char c : s) k.push_back(key(c));
  return k;
}

std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string screen_of(const std::vector<std::string>& rows) {
  std::string s;
  for (size_t r = 0; r < rows.size(); ++r) s += std::to_string(r + 1) + ": " + rows[r] + "\n";
  return s;
}

// rows rows: those given, then empty ones, and last the one given last.
std::vector<std::string> screen(size_t rows, std::vector<std::string> top, const std::string& last = "") {
  top.resize(rows - 1);
  top.push_back(last);
  return top;
}

const std::string keys_80 = "1       2       3       4       5       6       7       8       9       10";
const std::string keys_40 = "1       2       3       4       5";

TEST(LineLayout, DrawnAnewWhenTheScreenChangesAndNearTheCursorWhenItIsSmall) {
  const std::string x(255, 'x');
  const std::string k38(38, 'k'), k40(40, 'k'), x40(40, 'x'), hashes(40, '#');
  // clang-format off
  const LayoutCase cases[] = {
      {"narrower: the line runs on at the new width", 80, 25, 3, std::vector<KeyCode>{ctrl_t} + keys_of(std::string(100, 'k')),
       40, 25, 0, {}, screen(25, {"", "", "? " + k38, k40, std::string(22, 'k')}, keys_40), 5, 23, 6},
      {"wider: the rows the line no longer covers are blank", 40, 25, 3, keys_of(std::string(100, 'k')), 80, 25, 0,
       {}, screen(25, {"", "", "? " + std::string(78, 'k'), std::string(22, 'k')}), 4, 23, 5},
      {"taller: the function-key line moves to the new last row", 80, 25, 3, std::vector<KeyCode>{ctrl_t} + keys_of("hello"),
       80, 30, 0, {}, screen(30, {"", "", "? hello"}, keys_80), 3, 8, 4},
      {"shorter: the start row is kept on the screen", 80, 25, 20, std::vector<KeyCode>{ctrl_t} + keys_of("hello"), 80,
       10, 0, {}, screen(10, {"", "", "", "", "", "", "", "", "? hello"}, keys_80), 9, 8, 9},
      {"stopped while others drew: the line's rows and the function-key line again", 40, 6, 2,
       std::vector<KeyCode>{ctrl_t} + keys_of(std::string(50, 'k')), 40, 6, '#', {},
       {hashes, "? " + k38, std::string(12, 'k'), hashes, hashes, keys_40}, 3, 13, 4},
      {"too small for the line: its end and the cursor show", 80, 25, 3, keys_of(x), 40, 6, 0, {},
       {x40, x40, x40, x40, std::string(17, 'x'), ""}, 5, 18, 5},
      {"tiny: after Home the line's start shows", 40, 6, 1, keys_of(x) + std::vector<KeyCode>{home}, 0, 0, 0, {},
       {"? " + std::string(38, 'x'), x40, x40, x40, x40, ""}, 1, 3, 5},
      {"tiny: after Home and Esc what is typed shows", 40, 6, 1, keys_of(x) + std::vector<KeyCode>{home, esc}, 0, 0,
       0, keys_of("abc"), screen(6, {"? abc"}), 1, 6, 2},
      {"tiny: after Home, End brings the line's end back", 40, 6, 1, keys_of(x) + std::vector<KeyCode>{home}, 0, 0,
       0, {0x4F00}, {x40, x40, x40, x40, std::string(17, 'x'), ""}, 5, 18, 5},
      {"tiny: inserting after Home keeps the cursor's row in sight", 40, 6, 1,
       keys_of(std::string(230, 'y')) + std::vector<KeyCode>{home, ins}, 0, 0, 0, keys_of("Z"),
       {"? Z" + std::string(37, 'y'), std::string(40, 'y'), std::string(40, 'y'), std::string(40, 'y'),
        std::string(40, 'y'), ""},
       1, 4, 5},
  };
  // clang-format on
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine m(c.columns, c.rows);
    m.input_is_console = m.output_is_console = true;
    testing::MemoryBios& b = m.bios();
    b.state.cursor_row = c.start_row;
    b.later_keys.assign(c.before.begin(), c.before.end());
    b.later_keys.insert(b.later_keys.end(), c.after.begin(), c.after.end());
    b.later_keys.push_back(enter);
    if (c.new_columns > 0) b.changes.push_back({c.before.size(), c.new_columns, c.new_rows, c.others_drew});
    std::vector<std::string> waiting;
    int cursor_row = 0, cursor_column = 0;
    const size_t last = c.before.size() + c.after.size();
    b.awaiting = [&](const testing::MemoryBios& seen) {
      if (seen.keys_read != last) return;
      waiting.clear();
      for (uint16_t r = 1; r <= seen.state.rows; ++r) waiting.push_back(seen.text(r));
      cursor_row = seen.state.cursor_row;
      cursor_column = seen.state.cursor_column;
    };
    Console console(m.dos(), m.bios());
    console.setup();
    console.pause();
    EXPECT_EQ(waiting, c.waiting) << screen_of(waiting);
    EXPECT_EQ(cursor_row, c.cursor_row);
    EXPECT_EQ(cursor_column, c.cursor_column);
    console.restore();
    EXPECT_EQ(b.state.cursor_row, c.end_row);
    EXPECT_EQ(b.state.cursor_column, 1);
    EXPECT_EQ(b.text(b.state.rows), "") << "the function-key line removed at the end";
  }
}

TEST(LineLayout, EscAndEnterTypedAheadOnALineTallerThanTheWindow) {
  MemoryMachine m(40, 6);
  m.input_is_console = m.output_is_console = true;
  testing::MemoryBios& b = m.bios();
  for (int i = 0; i < 255; ++i) b.later_keys.push_back(key('x'));
  b.later_keys.push_back(esc);
  Console console(m.dos(), m.bios());
  console.setup();
  // Esc and Enter come together, with no wait between them.
  b.awaiting = [&](const testing::MemoryBios& seen) {
    if (seen.keys_read == 255 && seen.keys.empty() && seen.later_keys.size() == 1) {
      b.later_keys.clear();
      b.keys.assign({esc, enter});
    }
  };
  EXPECT_EQ(console.pause(), "");
  EXPECT_EQ(b.text(1), "?") << "the prompt is where the empty line ends";
  console.restore();
  EXPECT_EQ(b.state.cursor_row, 2);
}

}  // namespace
}  // namespace glimro::support
