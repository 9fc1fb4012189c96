#include "support/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/memory_machine.h"

namespace glimro::support {
namespace {

using platform::CursorShape;
using testing::MemoryMachine;

TEST(Screen, FirstUseStartsAtTheCursorWithItHidden) {
  MemoryMachine m;
  m.bios().state.cursor_row = 7;
  m.bios().state.cursor_column = 12;
  Screen s(m.bios());
  EXPECT_FALSE(s.used());
  s.start();
  EXPECT_TRUE(s.used());
  EXPECT_EQ(s.row(), 7);
  EXPECT_EQ(s.column(), 12);
  EXPECT_EQ(s.bottom(), 24);
  EXPECT_EQ(m.bios().shape, CursorShape::hidden);
  m.bios().state.cursor_row = 3;
  s.start();  // once only
  EXPECT_EQ(s.row(), 7);
  EXPECT_EQ(m.bios().scrolls, 0);
}

TEST(Screen, StartingOnTheLastRowMovesTheWindowUpFirst) {
  MemoryMachine m(40, 25);
  m.bios().state.cursor_row = 25;
  Screen s(m.bios());
  s.start();
  EXPECT_EQ(m.bios().scrolls, 1);
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.columns(), 40);
}

TEST(Screen, AnUnusableModeIsSetAndOutputStartsAtTheTop) {
  MemoryMachine m;
  m.bios().state.text_mode = false;
  m.bios().state.cursor_row = 9;
  Screen s(m.bios());
  s.start();
  EXPECT_EQ(m.bios().text_mode_sets, 1);
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.column(), 1);
}

// A character that fills the row leaves the cursor past it; only the next
// character moves to the next row, so a line end then leaves no empty row.
TEST(Screen, TheWrapWaitsForTheNextCharacter) {
  MemoryMachine m(40, 25);
  Screen s(m.bios());
  s.start();
  for (int i = 0; i < 40; ++i) s.put('w');
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.column(), 41);
  s.line_end();
  s.put('n');
  EXPECT_EQ(m.bios().text(1), std::string(40, 'w'));
  EXPECT_EQ(m.bios().text(2), "n");
}

TEST(Screen, ALineEndOnTheWindowsLastRowScrollsItAndSparesTheLastRow) {
  MemoryMachine m;
  m.bios().state.cursor_row = 24;
  m.bios().cells[24] = std::string(80, 's');
  Screen s(m.bios());
  s.start();
  s.put('a');
  s.line_end();
  s.put('b');
  EXPECT_EQ(m.bios().scrolls, 1);
  EXPECT_EQ(m.bios().text(23), "a");
  EXPECT_EQ(m.bios().text(24), "b");
  EXPECT_EQ(m.bios().text(25), std::string(80, 's'));
}

// The driver's report goes through DOS at the hardware cursor: the cursor
// is put where the console's is (past a full row: the next row's start),
// and the console takes it back afterwards.
TEST(Screen, DirectOutputStartsAtTheConsolesCursorAndMovesIt) {
  MemoryMachine m(40, 25);
  m.output_is_console = true;
  Screen s(m.bios());
  s.before_direct_output();  // never used: nothing to place
  EXPECT_EQ(m.bios().state.cursor_row, 1);
  s.start();
  for (int i = 0; i < 40; ++i) s.put('x');
  s.before_direct_output();
  EXPECT_EQ(m.bios().state.cursor_row, 2);
  EXPECT_EQ(m.bios().state.cursor_column, 1);
  for (char c : std::string("*Break*")) m.dos().console_output(static_cast<uint8_t>(c));
  s.after_direct_output();
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.column(), 8);
  s.restore();
  EXPECT_EQ(m.bios().state.cursor_column, 8);
  EXPECT_EQ(m.bios().shape, CursorShape::startup);
}

}  // namespace
}  // namespace glimro::support
