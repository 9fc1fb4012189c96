#include "support/console.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/memory_machine.h"
#include "support/failure.h"

namespace glimro::support {
namespace {

using platform::CursorShape;
using platform::KeyCode;
using testing::MemoryMachine;

// Key codes in the BIOS layout: scan code in the high byte, character in the low byte. Keys
// without a character, such as left, have a zero low byte.
constexpr KeyCode enter = 0x1C0D, left = 0x4B00, right = 0x4D00, ins = 0x5200, home = 0x4700, ctrl_c = 0x2E03,
                  ctrl_t = 0x1414, backspace = 0x0E08, esc = 0x011B;

// The cast through uint8_t keeps a character above 7F from being sign-extended into the scan-code
// byte where char is signed; 'a' becomes 0x0061.
KeyCode key(char c) { return static_cast<uint8_t>(c); }

// The whole pause over redirected standard input and output: what reaches
// standard output, byte for byte, and the field that comes back.
struct PauseCase {
  const char* name;
  // Raw bytes of standard input. Editing is done with control characters here, since there are no
  // scan codes in a byte stream.
  std::string input;
  // The text of a line appears in its finished form once Enter ends it, so edits leave no trace:
  // "abx\bc\r" gives "? abc\r\n". Beeps go out at once and therefore stand before the text.
  std::string output;
  std::string field;  // "!eof" and "!break" for the two ways out
};

std::string run_pause(MemoryMachine& m, std::string& field) {
  Console console(m.dos(), m.bios());
  console.setup();
  try {
    field = console.pause();
  } catch (const StepFailure& f) {
    field = f.failure == Failure::input_past_end_of_file ? "!eof" : "!other";
  } catch (const BreakKey&) {
    field = "!break";
  }
  console.flush();  // as the program end does
  return m.stdout_bytes();
}

TEST(PauseRedirected, BytesInBytesOut) {
  const std::string a255(255, 'a');
  // clang-format off
  const PauseCase cases[] = {
      {"enter at once", "\r", "? \r\n", ""},
      {"a word", "hello\r", "? hello\r\n", "hello"},
      {"blanks around", "  hi there  \r", "?   hi there  \r\n", "hi there"},
      {"comma refused, then accepted", "a,b\rok\r", "? a,b\r\n\r\nRedo from start\r\n? ok\r\n", "ok"},
      {"quoted comma", "\"a,b\"\r", "? \"a,b\"\r\n", "a,b"},
      {"quoted then a word", "\"a\" b\r\r", "? \"a\" b\r\n\r\nRedo from start\r\n? \r\n", ""},
      {"backspace", "abx\bc\r", "? abc\r\n", "abc"},
      {"backspace at the start removes the first", "abc\x0b\b\r", "? bc\r\n", "bc"},
      {"esc clears", "abc\x1bxy\r", "? xy\r\n", "xy"},
      {"ctrl-u clears", "abc\x15z\r", "? z\r\n", "z"},
      {"zero byte types FE", std::string("a\0b\r", 4), "? a\xFE" "b\r\n", "a\xFE" "b"},
      {"1A is a character", "a\x1a\r", "? a\x1a\r\n", "a\x1a"},
      {"line feed does nothing", "a\nb\r", "? ab\r\n", "ab"},
      {"tab to the next multiple of eight", "a\tb\r", "? a       b\r\n", "a       b"},
      {"beep keys", "\x07x\x0c\r", "? \x07\x07x\r\n", "x"},
      {"overwrite after home", "abc\x0bX\r", "? Xbc\r\n", "Xbc"},
      {"insert after home", "abc\x0b\x12X\r", "? Xabc\r\n", "Xabc"},
      {"left turns insert off", "ab\x12\x1d\x1dX\r", "? Xb\r\n", "Xb"},
      {"right at the end types a blank", "ab\x1c\x1c" "c\r", "? ab  c\r\n", "ab  c"},
      {"kill to the end", "abcd\x1d\x1d\x05\r", "? ab\r\n", "ab"},
      {"word left", "one two\x02X\r", "? one Xwo\r\n", "one Xwo"},
      {"word right", "one two\x0b\x06X\r", "? one Xwo\r\n", "one Xwo"},
      {"end", "abc\x0b\x0eX\r", "? abcX\r\n", "abcX"},
      {"255 characters and one more", std::string(256, 'a') + "\r", "? \x07" + a255 + "\r\n", a255},
      {"empty input", "", "? ", "!eof"},
      {"no carriage return", "abc", "? ", "!eof"},
      {"line feeds only", "abc\n", "? ", "!eof"},
      {"break", "ab\x03" "cd\r", "? ", "!break"},
  };
  // clang-format on
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryMachine m;
    m.stdin_bytes() = c.input;
    std::string field;
    EXPECT_EQ(run_pause(m, field), c.output);
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(m.bios().text(1), "");  // nothing on the screen
  }
}

TEST(PauseRedirected, FitRuleCountsWhatWasWritten) {
  MemoryMachine m;
  Console console(m.dos(), m.bios());
  console.setup();
  console.print(std::string(70, 'x'), false);
  console.print("0123456789", false);  // fits exactly into 80 columns
  console.print("y", false);           // does not
  console.print(std::string(300, 'z'), true);
  console.flush();
  EXPECT_EQ(m.stdout_bytes(), std::string(70, 'x') + "0123456789\r\ny\r\n" + std::string(300, 'z') + "\r\n");
}

class ScreenTest : public ::testing::Test {
 protected:
  explicit ScreenTest(uint16_t columns = 80, uint16_t rows = 25) : m(columns, rows, true) {}
  // The rejection path's console calls.
  std::string advise_and_pause() {
    console.setup();
    console.print("I canot recognize this executable!", true);
    console.print("Possibly you need to PK decompress it?", true);
    return console.pause();
  }
  void type(const std::string& s) {
    for (char c : s) m.bios().later_keys.push_back(key(c));
  }

  MemoryMachine m;
  Console console{m.dos(), m.bios()};
};

TEST_F(ScreenTest, StartsWhereTheCursorWas) {
  m.bios().state.cursor_row = 5;
  m.bios().cells[3] = std::string(80, '#');
  type("hi");
  m.bios().later_keys.push_back(enter);
  EXPECT_EQ(advise_and_pause(), "hi");
  EXPECT_EQ(m.bios().row(4), std::string(80, '#'));
  EXPECT_EQ(m.bios().text(5), "I canot recognize this executable!");
  EXPECT_EQ(m.bios().text(6), "Possibly you need to PK decompress it?");
  EXPECT_EQ(m.bios().text(7), "? hi");
  EXPECT_EQ(m.bios().scrolls, 0);
  console.restore();
  EXPECT_EQ(m.bios().state.cursor_row, 8);
  EXPECT_EQ(m.bios().state.cursor_column, 1);
  EXPECT_EQ(m.bios().shape, CursorShape::startup);
  EXPECT_EQ(m.stdout_bytes(), "");
}

// The text window ends at row 24, so a cursor on row 25 first costs one scroll to get into it. The
// first advice line is then written on row 24, and three line ends carry it up to row 21.
TEST_F(ScreenTest, StartingOnTheLastRowScrollsTheWindowOnce) {
  m.bios().state.cursor_row = 25;
  m.bios().cells[0] = "top";
  m.bios().cells[24] = "status line";
  m.bios().later_keys.push_back(enter);
  advise_and_pause();
  // Three line ends on row 24 scroll three more times; row 25 never moves.
  EXPECT_EQ(m.bios().scrolls, 4);
  EXPECT_EQ(m.bios().text(21), "I canot recognize this executable!");
  EXPECT_EQ(m.bios().text(22), "Possibly you need to PK decompress it?");
  EXPECT_EQ(m.bios().text(23), "?");
  EXPECT_EQ(m.bios().text(25), "status line");
}

TEST_F(ScreenTest, ALineThatDoesNotFitStartsOnTheNextRow) {
  m.bios().state.cursor_row = 3;
  // 31 cells are left from column 50 to column 80 and the advice has 34 characters, so it moves to
  // row 4 as a whole and row 3 stays empty.
  m.bios().state.cursor_column = 50;
  m.bios().later_keys.push_back(enter);
  advise_and_pause();
  EXPECT_EQ(m.bios().text(3), "");
  EXPECT_EQ(m.bios().text(4), "I canot recognize this executable!");
}

// The first Enter hands in "a,b", which is refused for its comma; the second hands in an empty
// line, which is accepted. The rows below the refused line are the same blank line and message
// that redirected output gets.
TEST_F(ScreenTest, RefusedLineLeavesItsRows) {
  type("a,b");
  m.bios().later_keys.push_back(enter);
  m.bios().later_keys.push_back(enter);
  EXPECT_EQ(advise_and_pause(), "");
  EXPECT_EQ(m.bios().text(3), "? a,b");
  EXPECT_EQ(m.bios().text(4), "");
  EXPECT_EQ(m.bios().text(5), "Redo from start");
  EXPECT_EQ(m.bios().text(6), "?");
}

TEST_F(ScreenTest, EditingRedrawsAndBlanksWhatTheTextLost) {
  type("abcdef");
  // Home and Right put the cursor at 1, Backspace takes it back to 0 leaving "bcdef", and Ins
  // turns insert on. XY then makes "XYbcdef" with the cursor at 2, on the b.
  m.bios().later_keys.insert(m.bios().later_keys.end(), {home, right, backspace, ins});
  type("XY");
  m.bios().later_keys.push_back(0x5300);  // Del
  m.bios().later_keys.push_back(enter);
  // Backspace after Home, Right removes the a; XY go in before the b, which
  // Del then removes. The row loses its last character.
  EXPECT_EQ(advise_and_pause(), "XYcdef");
  // Compares the row with its blanks, because the point is that the cells after the text were
  // overwritten; text() drops trailing blanks.
  EXPECT_EQ(m.bios().row(3).substr(0, 10), "? XYcdef  ");
}

TEST_F(ScreenTest, CursorShowsOnlyWhileWaitingWithItsShape) {
  type("a");
  m.bios().later_keys.push_back(ins);
  type("b");
  m.bios().later_keys.push_back(enter);
  advise_and_pause();
  // Four keys give four pairs of show and hide after the first hide, nine entries in all. Ins is
  // still waited for with the underline; the half block starts with the next wait.
  const auto& shapes = m.bios().shapes_shown;
  // Hidden at the first output; each wait shows it, each key hides it.
  const std::vector<CursorShape> expected = {CursorShape::hidden,    CursorShape::underline,  CursorShape::hidden,
                                             CursorShape::underline, CursorShape::hidden,     CursorShape::half_block,
                                             CursorShape::hidden,    CursorShape::half_block, CursorShape::hidden};
  EXPECT_EQ(shapes, expected);
}

TEST_F(ScreenTest, TheLimitBeepsAndGroupsAreRefusedWhole) {
  type(std::string(256, 'q'));
  m.bios().later_keys.push_back(enter);
  EXPECT_EQ(advise_and_pause(), std::string(255, 'q'));
  EXPECT_EQ(m.bios().bells, 1);

  MemoryMachine fast;  // all typed ahead: taken in groups of 16
  fast.input_is_console = fast.output_is_console = true;
  for (int i = 0; i < 260; ++i) fast.bios().keys.push_back(key('w'));
  fast.bios().keys.push_back(enter);
  Console c(fast.dos(), fast.bios());
  c.setup();
  // 15 groups go in (240), the 16th would pass 255 and is refused whole;
  // the 4 left over make a group that fits.
  EXPECT_EQ(c.pause(), std::string(244, 'w'));
  EXPECT_EQ(fast.bios().bells, 1);
}

TEST_F(ScreenTest, LongTextRunsOnIntoTheNextRows) {
  // One row above the bottom of the text window: the text covers rows 23 and 24, and the line end
  // moves both up by one, leaving the cursor on row 24.
  m.bios().state.cursor_row = 23;
  type(std::string(100, 'k'));
  m.bios().later_keys.push_back(enter);
  console.setup();
  EXPECT_EQ(console.pause(), std::string(100, 'k'));
  // "? " and 78 characters on one row, 22 on the next; the window scrolled
  // once for the second row and once for the line end.
  EXPECT_EQ(m.bios().text(22), "? " + std::string(78, 'k'));
  EXPECT_EQ(m.bios().text(23), std::string(22, 'k'));
  console.restore();
  EXPECT_EQ(m.bios().state.cursor_row, 24);
}

// Prompt and text make 2 + 78 = 80 characters. After the last column the cursor has not yet gone
// to the next row, so the line end moves down one row and "next" lands on row 2, not row 3.
TEST_F(ScreenTest, TextOfExactlyTheWidthLeavesNoEmptyRow) {
  type(std::string(78, 'e'));
  m.bios().later_keys.push_back(enter);
  console.setup();
  console.pause();
  console.print("next", true);
  EXPECT_EQ(m.bios().text(1), "? " + std::string(78, 'e'));
  EXPECT_EQ(m.bios().text(2), "next");
}

TEST_F(ScreenTest, BreakLeavesTheCursorAfterTheText) {
  type("abc");
  // Two lefts leave the cursor on the b. If the break did not move it past the c, the report would
  // overwrite the text and give "? a*Break*".
  m.bios().later_keys.insert(m.bios().later_keys.end(), {left, left, ctrl_c});
  console.setup();
  EXPECT_THROW(console.pause(), BreakKey);
  // Needed before writing past the console: the call below goes straight to DOS and lands wherever
  // the screen's cursor is.
  console.before_direct_output();
  for (char c : std::string("*Break*")) m.dos().console_output(static_cast<uint8_t>(c));
  EXPECT_EQ(m.bios().text(1), "? abc*Break*");
}

TEST_F(ScreenTest, FunctionKeyLineOnTheLastRow) {
  // Ctrl-T switches the function-key line on without adding to the text, so the Enter that follows
  // hands in an empty line.
  m.bios().later_keys.push_back(ctrl_t);
  m.bios().later_keys.push_back(enter);
  console.setup();
  console.pause();
  EXPECT_EQ(m.bios().text(25), "1       2       3       4       5       6       7       8       9       10");
  console.restore();
  EXPECT_EQ(m.bios().text(25), "");
}

TEST_F(ScreenTest, EscClearsTheShownText) {
  type("hello");
  m.bios().later_keys.push_back(esc);
  type("x");
  m.bios().later_keys.push_back(enter);
  console.setup();
  EXPECT_EQ(console.pause(), "x");
  // The row held "? hello" before Esc, so the x alone shows that the other four cells were blanked
  // as well.
  EXPECT_EQ(m.bios().text(1), "? x");
}

class NarrowScreenTest : public ScreenTest {
 protected:
  NarrowScreenTest() : ScreenTest(40, 25) {}
};

// At 40 columns the longer advice line, with 38 characters, still fits on one row. Of the 45 typed
// characters 38 stand beside the prompt and 7 run on below.
TEST_F(NarrowScreenTest, FortyColumns) {
  m.bios().later_keys.push_back(ctrl_t);
  type(std::string(45, 'n'));
  m.bios().later_keys.push_back(enter);
  advise_and_pause();
  EXPECT_EQ(m.bios().text(1), "I canot recognize this executable!");
  EXPECT_EQ(m.bios().text(2), "Possibly you need to PK decompress it?");
  EXPECT_EQ(m.bios().text(3), "? " + std::string(38, 'n'));
  EXPECT_EQ(m.bios().text(4), std::string(7, 'n'));
  EXPECT_EQ(m.bios().text(25), "1       2       3       4       5");
}

TEST(PauseMixed, RedirectedOutputWithConsoleInput) {
  MemoryMachine m;
  m.input_is_console = true;
  m.bios().state.cursor_row = 10;
  for (char c : std::string("a,b")) m.bios().later_keys.push_back(key(c));
  m.bios().later_keys.push_back(enter);
  for (char c : std::string("fine")) m.bios().later_keys.push_back(key(c));
  m.bios().later_keys.push_back(enter);
  Console console(m.dos(), m.bios());
  console.setup();
  console.print("I canot recognize this executable!", true);
  // Each line's prompt is out before the wait for its first key.
  std::vector<std::string> out_at_waits;
  m.bios().awaiting = [&](const testing::MemoryBios&) { out_at_waits.push_back(m.stdout_bytes()); };
  EXPECT_EQ(console.pause(), "fine");
  EXPECT_EQ(out_at_waits.front(), "I canot recognize this executable!\r\n? ");
  EXPECT_EQ(out_at_waits.back(), "I canot recognize this executable!\r\n? a,b\r\n\r\nRedo from start\r\n? ");
  console.flush();
  EXPECT_EQ(m.stdout_bytes(), "I canot recognize this executable!\r\n? a,b\r\n\r\nRedo from start\r\n? fine\r\n");
  // The screen shows only what was typed, each line left behind.
  EXPECT_EQ(m.bios().text(10), "a,b");
  EXPECT_EQ(m.bios().text(11), "fine");
  EXPECT_EQ(m.bios().text(12), "");
  EXPECT_TRUE(console.used());
}

TEST(PauseMixed, TheEchoAloneDrawnAnewAfterAResize) {
  MemoryMachine m;
  m.input_is_console = true;
  testing::MemoryBios& b = m.bios();
  b.state.cursor_row = 10;
  b.state.cursor_column = 5;
  b.cells[9].replace(0, 4, "$ gl");
  for (int i = 0; i < 50; ++i) b.later_keys.push_back(key('e'));
  b.later_keys.push_back(enter);
  b.changes.push_back({50, 40, 25, 0});
  Console console(m.dos(), m.bios());
  console.setup();
  EXPECT_EQ(console.pause(), std::string(50, 'e'));
  console.flush();
  // No prompt on the screen: the echo starts where the cursor stood, and
  // what stood before it on its row stays.
  EXPECT_EQ(b.text(10), "$ gl" + std::string(36, 'e'));
  EXPECT_EQ(b.text(11), std::string(14, 'e'));
  EXPECT_EQ(b.text(12), "");
  EXPECT_EQ(m.stdout_bytes(), "? " + std::string(50, 'e') + "\r\n");
}

TEST(PauseMixed, RedirectedInputWithConsoleOutput) {
  MemoryMachine m;
  m.output_is_console = true;
  m.stdin_bytes() = "typed\r";
  Console console(m.dos(), m.bios());
  console.setup();
  EXPECT_EQ(console.pause(), "typed");
  EXPECT_EQ(m.bios().text(1), "? typed");
  EXPECT_EQ(m.stdout_bytes(), "");
  // No key is waited for, so the cursor is never shown.
  EXPECT_EQ(m.bios().shapes_shown, std::vector<CursorShape>{CursorShape::hidden});
}

TEST(ConsoleSetUp, UnusableModeIsSetAtTheFirstOutput) {
  MemoryMachine m;
  m.output_is_console = true;
  m.bios().state.text_mode = false;
  m.bios().state.cursor_row = 9;
  Console console(m.dos(), m.bios());
  console.setup();
  EXPECT_EQ(m.bios().text_mode_sets, 0);  // set-up changes nothing
  EXPECT_FALSE(console.used());
  console.print("x", true);
  EXPECT_EQ(m.bios().text_mode_sets, 1);
  EXPECT_EQ(m.bios().text(1), "x");
}

}  // namespace
}  // namespace glimro::support
