/*
 * Feeds key codes to a LineEditor and checks the text, cursor, insert mode and result they lead
 * to. The high byte of a code is the scan code and the low byte the character, so 0x4700 is looked
 * up by scan code while 0x1E61 types its low byte. The first test runs a table of key sequences
 * from one starting text; the others cover the length limit and the tab stops.
 */
#include "support/line_editor.h"

#include <gtest/gtest.h>

#include <vector>

namespace glimro::support {
namespace {

using platform::KeyCode;

struct Case {
  const char* name;
  std::vector<KeyCode> keys;  // after typing "one two"
  const char* text;
  size_t cursor;
  bool insert;
  // What the final key returned; the results of earlier keys are not checked.
  EditResult last;
};

// Extended keys, which only the keyboard gives: scan code high, 00h (or E0h
// from the grey keys) low.
TEST(LineEditor, ExtendedKeys) {
  // Each row starts with the cursor at 7, after "one two". Ctrl-Left then stops at 4 and, pressed
  // again, at 0; Ctrl-Right from there passes "one" and the blank and stops at 4.
  const Case cases[] = {
      {"del at the end does nothing", {0x5300}, "one two", 7, false, EditResult::none},
      {"home then del", {0x4700, 0x5300}, "ne two", 0, false, EditResult::none},
      {"grey home then grey del", {0x47E0, 0x53E0}, "ne two", 0, false, EditResult::none},
      {"ctrl-left twice", {0x7300, 0x7300}, "one two", 0, false, EditResult::none},
      {"ctrl-left then ctrl-right", {0x7300, 0x7300, 0x7400}, "one two", 4, false, EditResult::none},
      {"ctrl-end after left", {0x4B00, 0x4B00, 0x7500}, "one t", 5, false, EditResult::none},
      {"ins then left turns insert off", {0x5200, 0x4B00}, "one two", 6, false, EditResult::none},
      {"ins stays on over backspace", {0x5200, 0x0E08}, "one tw", 6, true, EditResult::none},
      {"ctrl-r stays on over tab", {0x1312, 0x0F09}, "one two ", 8, true, EditResult::none},
      {"up beeps", {0x4800}, "one two", 7, false, EditResult::beep},
      {"pgdn beeps", {0x5100}, "one two", 7, false, EditResult::beep},
      {"alt-x beeps", {0x2D00}, "one two", 7, false, EditResult::beep},
      {"alt-= beeps", {0x8300}, "one two", 7, false, EditResult::beep},
      {"shift-tab beeps", {0x0F00}, "one two", 7, false, EditResult::beep},
      {"ctrl-f5 beeps", {0x6200}, "one two", 7, false, EditResult::beep},
      {"alt-f12 beeps", {0x8C00}, "one two", 7, false, EditResult::beep},
      {"f1 does nothing", {0x3B00}, "one two", 7, false, EditResult::none},
      {"f12 does nothing", {0x8600}, "one two", 7, false, EditResult::none},
      {"an unbound extended key is ignored", {0x0100 | 0x00, 0x9900}, "one two", 7, false, EditResult::none},
      {"ctrl-break", {0x0000}, "one two", 7, false, EditResult::break_key},
      {"ctrl-c keeps insert off", {0x5200, 0x2E03}, "one two", 7, false, EditResult::break_key},
      {"e0 typed alone is a character", {0x00E0}, "one two\xE0", 8, false, EditResult::none},
      {"ctrl-t", {0x1414}, "one two", 7, false, EditResult::toggle_function_keys},
      {"ctrl-j turns insert off", {0x5200, 0x240A}, "one two", 7, false, EditResult::none},
      {"enter", {0x5200, 0x1C0D}, "one two", 7, false, EditResult::enter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineEditor e;
    e.type("one two");
    EditResult last = EditResult::none;
    for (KeyCode k : c.keys) last = e.key(k);
    EXPECT_EQ(e.text(), c.text);
    EXPECT_EQ(e.cursor(), c.cursor);
    EXPECT_EQ(e.insert_mode(), c.insert);
    EXPECT_EQ(last, c.last);
  }
}

TEST(LineEditor, OverwriteGrowsOnlyPastTheEnd) {
  LineEditor e;
  e.type(std::string(255, 'a'));
  e.key(0x4700);                                // Home
  EXPECT_EQ(e.type("bbbb"), EditResult::none);  // overwriting: still 255
  EXPECT_EQ(e.text().substr(0, 5), "bbbba");
  e.key(0x4F00);  // End
  // Cursor and length are both 255, so even in overwrite mode one more character would make 256.
  EXPECT_EQ(e.key(0x1E61), EditResult::beep);
  EXPECT_EQ(e.key(0x4D00), EditResult::beep);  // Right at the end types a blank
  e.key(0x5200);
  e.key(0x4700);
  e.key(0x5200);  // insert on again (Home turned it off)
  // Inserting adds to the length wherever the cursor stands, so at 0 this is refused, though
  // overwriting there was accepted.
  EXPECT_EQ(e.type("x"), EditResult::beep);
  EXPECT_EQ(e.text().size(), 255u);
}

TEST(LineEditor, TabTypesBlanksToTheNextStop) {
  LineEditor e;
  e.type("abcdefghij");
  // From column 10 the tab types 8 - 10 % 8 = 6 blanks, up to 16.
  EXPECT_EQ(e.key(0x0F09), EditResult::none);
  EXPECT_EQ(e.text(), "abcdefghij      ");
  EXPECT_EQ(e.cursor(), 16u);
  // Already on a stop, the tab types a full 8 blanks.
  e.key(0x0F09);
  EXPECT_EQ(e.cursor(), 24u);
}

}  // namespace
}  // namespace glimro::support
