// The terminal layer on a terminal: the probe program runs it in a
// pseudo-terminal, an emulated terminal shows what it drew.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/vterm_harness.h"
#include "platform/ansi_terminal.h"

namespace glimro::testing {
namespace {

namespace fs = std::filesystem;

// Runs the probe program in a pseudo-terminal and checks it from two sides: what the emulated
// terminal shows, and what the probe wrote to a report file. The usual order is to prepare the
// PtyTerminal, start it with probe(...), wait for a report line or a screen condition, send keys,
// then call finish. The report reaches the test through a file and the drawing through the
// pseudo-terminal, so one may be seen before the other. Cases that loop and wait on report lines
// remove the file first, or they would match the run before.
class TerminalLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so it needs a buffer of its own that can be
    // changed.
    std::string pattern = (fs::temp_directory_path() / "glimro-terminal-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    report_ = dir_ / "report";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The probe running commands, in a UTF-8 locale unless base says other.
  Launch probe(const std::vector<std::string>& commands, Launch base = {}) {
    // Each command is one argument, so it may hold spaces and control characters, as in "tty
    // Hello, world\r\nnext". An argv set in base is replaced, while its environment, redirections
    // and signal settings carry over.
    base.argv = {GLIMRO_SCREEN_PROBE, report_.string()};
    base.argv.insert(base.argv.end(), commands.begin(), commands.end());
    plain_terminal_environment(base);  // a case may say more
    base.stderr_file = (dir_ / "stderr").string();
    return base;
  }

  // Opens and reads the file from its start on each call, because the probe may still be adding
  // lines. Before the probe has made the file the result is empty, which lets wait_report poll
  // from the moment of launching.
  std::vector<std::string> report() const {
    std::ifstream in(report_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool reported(const std::string& line) const {
    for (const std::string& l : report())
      if (l == line) return true;
    return false;
  }
  // The whole line must match, so a line that is half written does not end the wait early. Callers
  // assert the result before sending input that depends on how far the probe has come.
  bool wait_report(PtyTerminal& t, const std::string& line) {
    return t.wait_until([&] { return reported(line); });
  }
  // The report lines starting with prefix.
  std::vector<std::string> reported_with(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& l : report())
      if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
  }

  // Fills every row with "row N", as earlier output would have, and puts
  // the cursor at row, column.
  static void fill(PtyTerminal& t, int row, int column) {
    std::string s;
    // Rows are reached by absolute position, not by line feeds, so that writing the last row does
    // not scroll the others.
    for (int r = 1; r <= t.screen_rows(); ++r) s += "\x1b[" + std::to_string(r) + ";1Hrow " + std::to_string(r);
    s += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    t.show(s);
  }

  // modes_changed names what differs from the modes found, so a failure prints the difference
  // itself.
  static void expect_restored(const PtyTerminal& t) { EXPECT_EQ(t.modes_changed(), ""); }

  // The probe waits for a key (its last command) with the cursor at row,
  // column: the key ends it, and the end takes a cursor inside a row on to
  // the start of the next, where a shell's prompt is to start.
  void finish_from(PtyTerminal& t, int row, int column) {
    // The position has to be seen before the key is sent, since the key lets the probe end and the
    // end moves the cursor. From row 6, column 5 it ends at 7,1; from column 1 it stays where it
    // is. A cursor inside the last row cannot be given, as there is no next row to expect.
    EXPECT_TRUE(t.wait_until([&] { return t.cursor_row() == row && t.cursor_column() == column; }))
        << "cursor at " << t.cursor_row() << "," << t.cursor_column();
    t.send("k");
    finish(t);
    EXPECT_EQ(t.cursor_row(), column > 1 ? row + 1 : row);
    EXPECT_EQ(t.cursor_column(), 1);
  }

  // The probe's end, by itself and without complaint (a sanitizer's
  // report goes to its standard error, shown here).
  void finish(PtyTerminal& t) {
    // A failed ASSERT leaves this helper but not the test that called it, so the caller's later
    // checks still run and may fail in its wake.
    auto end = t.wait_exit();
    ASSERT_TRUE(end) << "still running";
    std::ifstream err(dir_ / "stderr");
    std::stringstream complaint;
    complaint << err.rdbuf();
    EXPECT_TRUE(end->exited && end->code == 0) << "code " << end->code << ", signal " << end->signal << "\n"
                                               << complaint.str();
    // The probe reports this on its normal way out. The signal test relies on the opposite, that a
    // probe ended by a signal has not written it.
    EXPECT_TRUE(reported("closed"));
  }

  fs::path dir_;
  fs::path report_;
};

// The macro adds n to an enumerator and so yields an integer, which C++ does not turn back into
// the enumeration without a cast.
VTermKey function_key(int n) { return static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)); }

// Builds the line the probe's state command reports: state(1, 80, 24, 5, 1) is "state text=1
// columns=80 rows=24 row=5 column=1". Columns come before rows here, the reverse of PtyTerminal's
// constructor. text is 0 while the cursor's position is unknown.
std::string state(int text, int columns, int rows, int row, int column) {
  // Room for the worst case: 39 characters of fixed text, five ints of up to 11 characters and the
  // terminating zero make 95.
  char buf[96];
  std::snprintf(buf, sizeof buf, "state text=%d columns=%d rows=%d row=%d column=%d", text, columns, rows, row, column);
  return buf;
}

TEST_F(TerminalLayer, StartsWhereTheCursorStandsAndChangesNothingAbove) {
  PtyTerminal t(24, 80);
  fill(t, 5, 1);
  // "Hello, world" covers "row 5" completely, but "next" covers just four of the five characters
  // of "row 6", so the 6 stays. The cursor is then at row 6, column 5.
  t.start(probe({"state", "tty Hello, world\r\nnext", "keys 1"}));
  finish_from(t, 6, 5);
  EXPECT_TRUE(reported(state(1, 80, 24, 5, 1)));
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(t.row(r), "row " + std::to_string(r));
  EXPECT_EQ(t.row(5), "Hello, world");
  EXPECT_EQ(t.row(6), "next6") << "teletype output overwrites, it does not erase";
  EXPECT_EQ(t.row(7), "row 7");
}

TEST_F(TerminalLayer, ScreenSizeIsTheWindows) {
  const struct {
    int rows, columns;            // the emulator's
    int told_rows, told_columns;  // what the pseudo-terminal reports
    int rows_seen, columns_seen;
  } cases[] = {
      {24, 80, 24, 80, 24, 80},
      {25, 40, 25, 40, 25, 40},
      {50, 132, 50, 132, 50, 132},
      {24, 80, 0, 0, 24, 80},  // no size reported: 80x24
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.told_columns) + "x" + std::to_string(c.told_rows));
    fs::remove(report_);
    PtyTerminal t(c.rows, c.columns);
    t.report_size(c.told_rows, c.told_columns);
    // A place other than 1,1 shows that the position came from the terminal's answer, since 1,1 is
    // what is reported without one.
    t.show("\x1b[3;7H");
    t.start(probe({"state"}));
    finish(t);
    EXPECT_TRUE(reported(state(1, c.columns_seen, c.rows_seen, 3, 7))) << report().at(1);
  }
}

TEST_F(TerminalLayer, WithoutAnAnswerToThePositionRequestTheScreenIsClearedOnRequest) {
  PtyTerminal t(24, 80);
  fill(t, 10, 10);
  t.answer_position_requests(false);
  // The first state finds no position and reports text=0 at 1,1, although fill left the cursor at
  // 10,10. The mode command then clears the screen, which makes the position known, so the second
  // state has text=1 and X lands in the corner. The rows below being empty shows that the clearing
  // was real.
  t.start(probe({"state", "mode", "state", "tty X"}));
  finish(t);
  const auto states = reported_with("state");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0], state(0, 80, 24, 1, 1));
  EXPECT_EQ(states[1], state(1, 80, 24, 1, 1));
  EXPECT_EQ(t.row(1), "X");
  for (int r = 2; r <= 24; ++r) EXPECT_EQ(t.row(r), "") << r;
}

// Over a slow link the answer to the position request comes late. Within
// the wait it is the position; past it the screen counts as one whose
// position is unknown, and the answer, when it comes, is still no key.
TEST_F(TerminalLayer, ALateAnswerIsNeverAKey) {
  // The first delay must stay shorter than answer_timeout for its expected state to hold; the
  // second is derived from the timeout and so follows it if it changes.
  const struct {
    const char* what;
    std::chrono::milliseconds delay;
    std::string state;
  } cases[] = {
      {"within the wait", std::chrono::milliseconds(700), state(1, 80, 24, 10, 10)},
      {"past the wait", platform::AnsiTerminal::answer_timeout + std::chrono::milliseconds(300),
       state(0, 80, 24, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(report_);
    PtyTerminal t(24, 80);
    fill(t, 10, 10);
    t.delay_answers(c.delay);
    const auto started = std::chrono::steady_clock::now();
    t.start(probe({"state", "keys 1"}));
    ASSERT_TRUE(wait_report(t, c.state)) << report().at(1);
    // The state can be reported once the answer has come or the wait has run out, whichever is
    // first, hence the smaller of the two. The clock starts before the launch, so the time to
    // start the probe can only lengthen what is measured.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::min(c.delay, platform::AnsiTerminal::answer_timeout));
    // The key is held back until the late answer has been delivered. Sent earlier, it could end
    // the probe before the answer's bytes arrived, and the test would not notice if they were
    // taken for keys.
    ASSERT_TRUE(t.wait_until([&] { return !t.answers_held(); }));
    t.send("k");
    finish(t);
    // A key is reported as four hexadecimal digits, the scan code and then the character: 25 is
    // the K key and 6B is "k".
    EXPECT_EQ(reported_with("key "), std::vector<std::string>{"key 256B"});
  }
}

TEST_F(TerminalLayer, TheWorkPathLeavesTheTerminalAlone) {
  PtyTerminal t(24, 80);
  fill(t, 5, 1);
  const std::string before = t.screen();
  // No command here needs the screen. Opening still sets raw mode, so the modes have to be put
  // back even though nothing was drawn.
  t.start(probe({"mark working"}));
  finish(t);
  EXPECT_TRUE(reported("open 1"));
  EXPECT_EQ(t.output(), "") << "no byte written, not even the position request";
  EXPECT_EQ(t.screen(), before);
  expect_restored(t);
}

TEST_F(TerminalLayer, TeletypeWrapsAndScrollsTheTextWindowAboveTheLastRow) {
  PtyTerminal t(24, 80);
  fill(t, 23, 75);
  // Starting at column 75, A to F fill columns 75 to 80. G needs a new row and scrolls rows 1 to
  // 23, and the line feed after J scrolls them once more. Two scrolls bring "row 3" to the top and
  // move row 23 to row 21.
  t.start(probe({"tty ABCDEFGHIJ\r\nZ", "state", "keys 1"}));
  finish_from(t, 23, 2);
  // F went into column 80; G wrapped onto a new row, the window scrolled.
  EXPECT_EQ(t.row(1), "row 3");
  // "row 23" takes 6 columns and the 68 blanks bring it to column 74, so A stands in column 75,
  // where fill had put the cursor.
  EXPECT_EQ(t.row(21), "row 23" + std::string(68, ' ') + "ABCDEF");
  EXPECT_EQ(t.row(22), "GHIJ");
  EXPECT_EQ(t.row(23), "Z");
  EXPECT_EQ(t.row(24), "row 24");
  EXPECT_TRUE(reported(state(1, 80, 24, 23, 2)));
}

TEST_F(TerminalLayer, LineFeedOnTheLastRowScrollsOnlyTheWindow) {
  PtyTerminal t(24, 80);
  fill(t, 24, 7);
  // The cursor starts on row 24, below the window that scrolls. The line feed moves rows 1 to 23
  // up by one and continues on row 23, while row 24 keeps its text. A line feed alone keeps the
  // column, so Q goes to column 7 and leaves the cursor at 8.
  t.start(probe({"tty \nQ", "state"}));
  finish(t);
  EXPECT_EQ(t.row(22), "row 23");
  EXPECT_EQ(t.row(23), "      Q");
  EXPECT_EQ(t.row(24), "row 24");
  EXPECT_TRUE(reported(state(1, 80, 24, 23, 8)));
}

TEST_F(TerminalLayer, TeletypeControlCharacters) {
  PtyTerminal t(24, 80);
  fill(t, 3, 1);
  // Over "row 3", abc gives "abc 3". Two backspaces go from column 4 to 2 without erasing, X
  // replaces the b, and after the carriage return > replaces the a. The bell does not move the
  // cursor, which stays at column 2.
  t.start(probe({"tty abc\b\bX\r>\a", "state"}));
  finish(t);
  EXPECT_EQ(t.row(3), ">Xc 3");
  EXPECT_EQ(t.bells(), 1);
  EXPECT_TRUE(reported(state(1, 80, 24, 3, 2)));
  // Backspace stops at column 1.
  fs::remove(report_);
  PtyTerminal u(24, 80);
  u.show("\x1b[2;1H");
  u.start(probe({"tty \b\bY", "state"}));
  finish(u);
  EXPECT_EQ(u.row(2), "Y");
}

TEST_F(TerminalLayer, ScrollUpMovesOnlyTheRowsGiven) {
  PtyTerminal t(24, 80);
  fill(t, 12, 7);
  // The second scroll covers a single row, which has nothing to move up and is just blanked. It is
  // a case of its own because a terminal's scroll region needs at least two rows.
  t.start(probe({"scroll 3 10", "scroll 15 15", "waiting", "keys 1"}));
  // The cursor went back where it was, and no scroll region stayed behind.
  finish_from(t, 12, 7);
  EXPECT_EQ(t.row(2), "row 2");
  for (int r = 3; r <= 9; ++r) EXPECT_EQ(t.row(r), "row " + std::to_string(r + 1));
  EXPECT_EQ(t.row(10), "");
  EXPECT_EQ(t.row(11), "row 11");
  EXPECT_EQ(t.row(15), "");
  EXPECT_EQ(t.row(16), "row 16");
  EXPECT_EQ(t.row(24), "row 24");
  // A line feed on the bottom row scrolls the screen if no region is set. Had the region of rows 3
  // to 10 stayed, "row 24" would not have moved.
  t.show("\x1b[24;1H\n");
  EXPECT_EQ(t.row(23), "row 24") << "the whole screen scrolls again";
}

TEST_F(TerminalLayer, WriteCharDrawsWithTheAttributeAndLeavesTheCursor) {
  PtyTerminal t(24, 80);
  fill(t, 12, 7);
  // The arguments are row, column, attribute in hexadecimal and text. The last one fills columns
  // 78 to 80 of the bottom row, where a terminal that wrapped and scrolled would spoil the screen;
  // the rows checked below would show it.
  t.start(probe({"put 2 4 07 plain", "put 3 4 70 rev", "put 4 4 1E yb", "put 24 78 07 XYZ", "waiting", "keys 1"}));
  finish_from(t, 12, 7);
  EXPECT_EQ(t.row(2), "rowplain");
  EXPECT_EQ(t.row(3), "rowrev");
  EXPECT_EQ(t.row(24), "row 24" + std::string(71, ' ') + "XYZ");

  const VTermScreenCell plain = t.cell(2, 4);
  // Attribute 07 has to come out as the terminal's own colours, not as an indexed grey on black,
  // and 70 as reverse video of them.
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&plain.fg));
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&plain.bg));
  EXPECT_FALSE(plain.attrs.reverse);
  EXPECT_TRUE(t.cell(3, 4).attrs.reverse);
  const VTermScreenCell yb = t.cell(4, 4);
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&yb.fg));
  // The PC and the terminal number colours with red and blue exchanged. Attribute 1E has
  // foreground E, bright 6, which becomes 8 + 3 = 11; its background 1 becomes 4.
  EXPECT_EQ(yb.fg.indexed.idx, 11);  // bright yellow
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&yb.bg));
  EXPECT_EQ(yb.bg.indexed.idx, 4);  // blue
}

TEST_F(TerminalLayer, TheCursorIsPlacedOnlyWhenItMustBeSeen) {
  PtyTerminal t(24, 80);
  // Nothing has to be seen between the two moves, so the first is dropped and just the second
  // reaches the terminal, once the probe looks for a key.
  t.start(probe({"state", "cursor 10 10", "cursor 3 3", "waiting", "keys 1"}));
  finish_from(t, 3, 3);
  EXPECT_EQ(t.output().find("\x1b[10;10H"), std::string::npos);
  EXPECT_NE(t.output().find("\x1b[3;3H"), std::string::npos);
}

TEST_F(TerminalLayer, Cp437GlyphsDependOnTheLocale) {
  // The doubled backslashes pass the escapes on as text for the probe to decode, since a program
  // argument cannot contain a zero byte. Byte 00 shows as a blank in both forms; the eight
  // characters between A and it become question marks without UTF-8.
  const std::string bytes = "put 1 1 07 A\\x01\\x02\\x03\\xb0\\xdb\\xe1\\x82\\x7f\\x00z";
  const std::string utf8 = "A\u263A\u263B\u2665\u2591\u2588\u00DF\u00E9\u2302 z";
  const std::string ascii = "A???????? z";
  const struct {
    const char* what;
    // nullopt stands for a variable that is absent, which differs from one set to the empty
    // string. LC_ALL comes before LC_CTYPE and that before LANG, and an empty LC_ALL is passed
    // over, as the third case shows.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string row;
  } cases[] = {
      {"LC_ALL UTF-8", {{"LC_ALL", "C.UTF-8"}}, utf8},
      {"LC_ALL C", {{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, ascii},
      {"LC_CTYPE when LC_ALL is empty", {{"LC_ALL", ""}, {"LC_CTYPE", "de_DE.utf8"}, {"LANG", "C"}}, utf8},
      {"LANG alone", {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "en_GB.UTF-8"}}, utf8},
      {"nothing set", {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt}}, ascii},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyTerminal t(24, 80);
    Launch base;
    base.env = c.env;
    t.start(probe({bytes, "waiting"}, base));
    finish(t);
    EXPECT_EQ(t.row(1), c.row);
  }
}

// Terminals send UTF-8 whatever the locale says, and one set to ISO 8859-1
// sends its bytes: either way the key is the character of code page 437,
// or none where it has none. What is shown still follows the locale.
TEST_F(TerminalLayer, TypedCharactersAreTheSameWhateverTheLocale) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> keys;
  } typed[] = {
      {"e acute in UTF-8", "\xc3\xa9", {"key 0082"}},
      {"e acute in ISO 8859-1", "\xe9", {"key 0082"}},
      {"one half in ISO 8859-1", "\xbd", {"key 00AB"}},
      {"a box-drawing line in UTF-8", "\xe2\x94\x80", {"key 00C4"}},
      {"the copyright sign, which code page 437 lacks, in ISO 8859-1", "\xa9", {}},
      {"and in UTF-8", "\xc2\xa9", {}},
  };
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
  } locales[] = {
      {"UTF-8", {{"LC_ALL", "C.UTF-8"}}},
      {"C", {{"LC_ALL", "C"}, {"LANG", "C"}}},
      {"nothing set", {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt}}},
  };
  // Each row's bytes, then an x that ends whatever they left under way.
  std::string bytes;
  std::vector<std::string> keys;
  for (const auto& row : typed) {
    // Byte E9 could begin a three-byte UTF-8 character, so it cannot be settled until the next
    // byte comes. The x does not continue such a sequence, which makes E9 an ISO 8859-1 e acute
    // and the x a key of its own.
    bytes += row.bytes + "x";
    keys.insert(keys.end(), row.keys.begin(), row.keys.end());
    keys.push_back("key 2D78");
  }
  for (const auto& locale : locales) {
    SCOPED_TRACE(locale.what);
    fs::remove(report_);
    PtyTerminal t(24, 80);
    Launch base;
    base.env = locale.env;
    t.start(probe({"mark ready", "keys " + std::to_string(keys.size())}, base));
    ASSERT_TRUE(wait_report(t, "mark ready"));
    t.send(bytes);
    finish(t);
    EXPECT_EQ(reported_with("key "), keys);
  }
}

TEST_F(TerminalLayer, CursorShapes) {
  PtyTerminal t(24, 80);
  // The probe stops at a key after each shape, so the emulator can be looked at while that shape
  // is in force. The leading state makes it ask the terminal for its own shape, which startup puts
  // back.
  t.start(probe({"state", "shape underline", "keys 1", "shape half_block", "keys 1", "shape hidden", "keys 1",
                 "shape startup", "keys 1"}));
  const struct {
    const char* what;
    bool visible;
    int shape;
    bool blinking;
  } steps[] = {
      {"underline", true, VTERM_PROP_CURSORSHAPE_UNDERLINE, false},
      {"half block", true, VTERM_PROP_CURSORSHAPE_BLOCK, false},
      {"hidden", false, VTERM_PROP_CURSORSHAPE_BLOCK, false},
      {"the terminal's own", true, VTERM_PROP_CURSORSHAPE_BLOCK, true},
  };
  int keys = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_TRUE(t.wait_until([&] {
      return t.cursor_visible() == s.visible && t.cursor_shape() == s.shape && t.cursor_blinking() == s.blinking;
    }));
    t.send("k");
    ++keys;
    // The key must have been taken before the next step is looked at, so that keys and shapes stay
    // paired.
    EXPECT_TRUE(t.wait_until([&] { return reported_with("key").size() == static_cast<size_t>(keys); }));
  }
  finish(t);
}

TEST_F(TerminalLayer, RestoredAfterTheEnd) {
  PtyTerminal t(24, 80);
  t.start(probe({"state", "shape underline", "shape hidden", "put 1 1 1E x", "mark raw", "keys 1"}));
  ASSERT_TRUE(wait_report(t, "mark raw"));
  const termios raw = t.modes();
  // With these flags off, bytes arrive at once, unechoed and unchanged: Enter stays CR, Ctrl-S and
  // Ctrl-C are ordinary input, and a line feed in the output gets no carriage return added.
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  t.send("\x03");  // Ctrl-C is a key here, not a signal
  finish(t);
  EXPECT_TRUE(reported("key 2E03"));
  EXPECT_TRUE(t.cursor_visible());
  EXPECT_EQ(t.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_TRUE(t.cursor_blinking());
  expect_restored(t);
  // The pen went back to the terminal's colours.
  t.show("\x1b[5;1Hq");
  const VTermScreenCell after = t.cell(5, 1);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&after.fg));
}

TEST_F(TerminalLayer, RestoredOnEverySignalThatEndsTheProgram) {
  const struct {
    int sig;
    // Empty leaves the emulator's own blinking block. The others are cursor style requests, in
    // which 2 is a steady block, 3 a blinking underline, 5 a blinking bar and 6 a steady bar.
    const char* shape_found;  // what the user's shell had set
    int shape;
    bool blinking;
  } cases[] = {
      {SIGTERM, "", VTERM_PROP_CURSORSHAPE_BLOCK, true},
      {SIGHUP, "", VTERM_PROP_CURSORSHAPE_BLOCK, true},
      {SIGINT, "\x1b[6 q", VTERM_PROP_CURSORSHAPE_BAR_LEFT, false},
      {SIGQUIT, "\x1b[5 q", VTERM_PROP_CURSORSHAPE_BAR_LEFT, true},
      {SIGABRT, "\x1b[3 q", VTERM_PROP_CURSORSHAPE_UNDERLINE, true},
      {SIGUSR1, "", VTERM_PROP_CURSORSHAPE_BLOCK, true},
      {SIGALRM, "\x1b[2 q", VTERM_PROP_CURSORSHAPE_BLOCK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    fs::remove(report_);
    PtyTerminal t(24, 80);
    t.show(std::string(c.shape_found) + "\x1b[5;3H");
    t.start(probe({"state", "shape half_block", "shape hidden", "put 1 1 1E x", "put 24 1 07 1       2", "mark ready",
                   "keys 1"}));
    ASSERT_TRUE(wait_report(t, "mark ready"));
    // "mark ready" comes through the file and may overtake the drawing, so the screen is waited
    // for too. Otherwise the signal could be sent before the emulator has shown the line whose
    // removal is checked.
    ASSERT_TRUE(t.wait_until([&] { return !t.cursor_visible() && t.row(24) == "1       2"; }));
    t.signal(c.sig);
    auto end = t.wait_exit();
    ASSERT_TRUE(end);
    // The handler restores the terminal and must then let the signal take its default action. An
    // ordinary exit would hide the cause from the parent process.
    EXPECT_FALSE(end->exited);
    EXPECT_EQ(end->signal, c.sig) << "ended by the signal, as without the terminal";
    // The probe is gone, but its last output may still be on its way to the emulator, so the
    // checks below wait for the cursor to show.
    EXPECT_TRUE(t.wait_until([&] { return t.cursor_visible(); }));
    EXPECT_EQ(t.cursor_shape(), c.shape) << "the shape it had";
    EXPECT_EQ(t.cursor_blinking(), c.blinking);
    expect_restored(t);
    EXPECT_EQ(t.row(24), "") << "the function-key line removed";
    EXPECT_EQ(t.row(1), "x") << "the rest of the screen as the program left it";
    EXPECT_EQ(t.cursor_row(), 6) << "the cursor stood inside a row: the start of the next, for the shell";
    EXPECT_EQ(t.cursor_column(), 1);
    EXPECT_FALSE(reported("closed"));
  }
}

TEST_F(TerminalLayer, AStopPutsTheTerminalBackAndContinuingTakesItAgain) {
  PtyTerminal t(24, 80);
  t.show("\x1b[6 q");
  Launch job;
  // The default action of SIGTSTP does not stop a process in an orphaned process group, so this
  // test needs the launch with job control.
  job.job_control = true;
  t.start(probe({"state", "shape underline", "put 1 1 1E x", "put 24 1 07 1       2", "mark ready", "await", "keys 1"},
                job));
  ASSERT_TRUE(wait_report(t, "mark ready"));
  ASSERT_TRUE(t.wait_until([&] { return t.cursor_shape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
  t.signal(SIGTSTP);
  ASSERT_TRUE(t.wait_until([&] { return t.stopped(); })) << "stopped as by the default action";
  // Stopped: the terminal as it was found, the function-key line gone.
  expect_restored(t);
  EXPECT_TRUE(t.cursor_visible());
  EXPECT_EQ(t.cursor_shape(), VTERM_PROP_CURSORSHAPE_BAR_LEFT);
  EXPECT_FALSE(t.cursor_blinking());
  EXPECT_EQ(t.row(24), "");
  // The change must be reported for the continue, not already for the stop.
  EXPECT_FALSE(reported("changed columns=80 rows=24"));

  t.signal(SIGCONT);
  ASSERT_TRUE(wait_report(t, "changed columns=80 rows=24")) << "continuing is a change of the screen";
  EXPECT_TRUE(t.wait_until([&] { return !t.stopped(); })) << "the shell hears of it too";
  // Enter is sent after this wait because the modes found may turn CR into LF, and it would then
  // not arrive as 1C0D.
  EXPECT_TRUE(t.wait_until([&] { return (t.modes().c_lflag & (ICANON | ECHO)) == 0; })) << "raw mode again";
  t.send("\r");
  finish(t);
  EXPECT_EQ(reported_with("key"), std::vector<std::string>{"key 1C0D"}) << "Enter comes as CR";
  expect_restored(t);
}

TEST_F(TerminalLayer, AResizeIsAChangeOfTheScreenWithItsNewSize) {
  PtyTerminal t(24, 80);
  // await reports changes until a key is there, but leaves the key in place: the single k sent
  // below ends await and is then taken by keys 1, with the second state in between.
  t.start(probe({"state", "mark ready", "await", "state", "keys 1"}));
  ASSERT_TRUE(wait_report(t, "mark ready"));
  t.resize(30, 100);
  // The first change is waited for before the next resize, since two signals of one kind pending
  // together can be delivered as one.
  ASSERT_TRUE(wait_report(t, "changed columns=100 rows=30"));
  t.resize(6, 40);
  ASSERT_TRUE(wait_report(t, "changed columns=40 rows=6"));
  t.send("k");
  finish(t);
  EXPECT_EQ(reported_with("state").back(), state(1, 40, 6, 1, 1));
}

TEST_F(TerminalLayer, TheShapeAskedAtTheStartIsTheOneTheEndPutsBack) {
  const struct {
    const char* what;
    const char* shape_found;
    bool answers;
    int shape;
    bool blinking;
    const char* reset;  // what the end sends
  } cases[] = {
      {"a steady underline", "\x1b[4 q", true, VTERM_PROP_CURSORSHAPE_UNDERLINE, false, "\x1b[4 q"},
      {"a blinking bar", "\x1b[5 q", true, VTERM_PROP_CURSORSHAPE_BAR_LEFT, true, "\x1b[5 q"},
      {"the terminal's default", "", true, VTERM_PROP_CURSORSHAPE_BLOCK, true, "\x1b[1 q"},
      {"a terminal that answers nothing: its default", "\x1b[6 q", false, VTERM_PROP_CURSORSHAPE_BLOCK, true,
       "\x1b[0 q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyTerminal t(24, 80);
    t.show(c.shape_found);
    // This silences the answer about the shape as well. The bar set before is then unknown to the
    // probe, and the end can ask just for the terminal's default, style 0.
    t.answer_position_requests(c.answers);
    const auto started = std::chrono::steady_clock::now();
    t.start(probe({"state", "shape half_block", "present"}));
    finish(t);
    // The shape and the position share one wait. The 1.7 seconds on top are for starting and
    // ending the probe.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              platform::AnsiTerminal::answer_timeout + std::chrono::milliseconds(1700));
    EXPECT_EQ(t.cursor_shape(), c.shape);
    EXPECT_EQ(t.cursor_blinking(), c.blinking);
    EXPECT_NE(t.output().find(std::string(c.reset) + "\x1b[?25h"), std::string::npos);
    // rfind with position 0 tests how the output starts. The sequence is application cursor keys,
    // application keypad, the request for the cursor style and the request for the position.
    EXPECT_EQ(t.output().rfind("\x1b[?1h\x1b=\x1bP$q q\x1b\\\x1b[6n", 0), 0u)
        << "asked together, first, after the keys' application forms";
  }
}

TEST_F(TerminalLayer, ASignalThatWasIgnoredStaysIgnored) {
  PtyTerminal t(24, 80);
  Launch nohup;
  nohup.ignored_signals = {SIGHUP};
  t.start(probe({"state", "shape hidden", "mark ready", "keys 1"}, nohup));
  ASSERT_TRUE(wait_report(t, "mark ready"));
  // A handler installed over the ignored signal would end the probe here. Instead it goes on to
  // read k and ends normally.
  t.signal(SIGHUP);
  t.send("k");
  finish(t);
  EXPECT_TRUE(reported("key 256B"));
  EXPECT_TRUE(t.cursor_visible());
  expect_restored(t);
}

TEST_F(TerminalLayer, AHungUpTerminalGivesCtrlBreak) {
  PtyTerminal t(24, 80);
  Launch nohup;
  // With SIGHUP ignored the hang-up does not end the probe, which then finds out by reading from a
  // terminal that is gone. It must get keys from then on, or a program waiting for one would wait
  // forever.
  nohup.ignored_signals = {SIGHUP};
  t.start(probe({"state", "shape hidden", "mark ready", "keys 1", "waiting", "chars 2"}, nohup));
  ASSERT_TRUE(wait_report(t, "mark ready"));
  t.hang_up();
  finish(t);
  EXPECT_TRUE(reported("key 0000"));
  EXPECT_TRUE(reported("waiting 1")) << "whatever polls for keys gets one";
  EXPECT_EQ(reported_with("char"), (std::vector<std::string>{"char 00", "char 00"}));
}

TEST_F(TerminalLayer, KeysAsTheTerminalSendsThem) {
  const struct {
    const char* what;
    // Keys go through the emulator's keyboard where possible, so the bytes sent follow the modes
    // the probe has set, such as application cursor keys.
    std::function<void(PtyTerminal&)> press;
    std::vector<std::string> keys;
  } cases[] = {
      {"letters in one write", [](PtyTerminal& t) { t.send("ab"); }, {"key 1E61", "key 3062"}},
      {"Enter", [](PtyTerminal& t) { t.press(VTERM_KEY_ENTER); }, {"key 1C0D"}},
      {"Backspace is the erase character", [](PtyTerminal& t) { t.press(VTERM_KEY_BACKSPACE); }, {"key 0E08"}},
      {"Tab", [](PtyTerminal& t) { t.press(VTERM_KEY_TAB); }, {"key 0F09"}},
      {"Shift-Tab", [](PtyTerminal& t) { t.press(VTERM_KEY_TAB, VTERM_MOD_SHIFT); }, {"key 0F00"}},
      {"Up", [](PtyTerminal& t) { t.press(VTERM_KEY_UP); }, {"key 4800"}},
      {"Ctrl-Left", [](PtyTerminal& t) { t.press(VTERM_KEY_LEFT, VTERM_MOD_CTRL); }, {"key 7300"}},
      {"Ctrl-Right", [](PtyTerminal& t) { t.press(VTERM_KEY_RIGHT, VTERM_MOD_CTRL); }, {"key 7400"}},
      {"Home", [](PtyTerminal& t) { t.press(VTERM_KEY_HOME); }, {"key 4700"}},
      {"End", [](PtyTerminal& t) { t.press(VTERM_KEY_END); }, {"key 4F00"}},
      {"Ctrl-End", [](PtyTerminal& t) { t.press(VTERM_KEY_END, VTERM_MOD_CTRL); }, {"key 7500"}},
      {"Ins", [](PtyTerminal& t) { t.press(VTERM_KEY_INS); }, {"key 5200"}},
      {"Del", [](PtyTerminal& t) { t.press(VTERM_KEY_DEL); }, {"key 5300"}},
      {"PgUp", [](PtyTerminal& t) { t.press(VTERM_KEY_PAGEUP); }, {"key 4900"}},
      {"F1", [](PtyTerminal& t) { t.press(function_key(1)); }, {"key 3B00"}},
      {"F10", [](PtyTerminal& t) { t.press(function_key(10)); }, {"key 4400"}},
      {"Shift-F12", [](PtyTerminal& t) { t.press(function_key(12), VTERM_MOD_SHIFT); }, {"key 8800"}},
      {"Ctrl-C", [](PtyTerminal& t) { t.type("c", VTERM_MOD_CTRL); }, {"key 2E03"}},
      {"Ctrl-S and Ctrl-Q do not stop the output",
       [](PtyTerminal& t) { t.send("\x13\x11"); },
       {"key 1F13", "key 1011"}},
      {"Alt-X", [](PtyTerminal& t) { t.type("x", VTERM_MOD_ALT); }, {"key 2D00"}},
      {"e acute", [](PtyTerminal& t) { t.type("\u00E9"); }, {"key 0082"}},
      {"Esc alone", [](PtyTerminal& t) { t.press(VTERM_KEY_ESCAPE); }, {"key 011B"}},
      {"a letter once Esc's delay has passed", [](PtyTerminal& t) { t.send("q"); }, {"key 1071"}},
  };
  size_t total = 0;
  for (const auto& c : cases) total += c.keys.size();
  PtyTerminal t(24, 80);
  t.start(probe({"state", "keys " + std::to_string(total)}));
  // The state is reported after the opening sequences have been sent and answered, so the keys
  // below are pressed with the terminal in the form the probe asked for.
  ASSERT_TRUE(wait_report(t, state(1, 80, 24, 1, 1)));
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.press(t);
    seen += c.keys.size();
    ASSERT_TRUE(t.wait_until([&] { return reported_with("key").size() >= seen; }))
        << "keys seen: " << reported_with("key").size();
    const auto keys = reported_with("key");
    // Compares just the newest keys, those this case should have added, so a failure names the
    // case it belongs to.
    EXPECT_EQ(std::vector<std::string>(keys.end() - static_cast<long>(c.keys.size()), keys.end()), c.keys);
  }
  finish(t);
}

TEST_F(TerminalLayer, ExtendedKeysComeAsTwoCharacters) {
  PtyTerminal t(24, 80);
  t.start(probe({"state", "chars 3"}));
  ASSERT_TRUE(wait_report(t, state(1, 80, 24, 1, 1)));
  t.press(VTERM_KEY_UP);
  t.send("z");
  finish(t);
  // Up is 4800: a zero character announces an extended key and its scan code 48 follows. With z
  // that makes three characters from two keys.
  EXPECT_EQ(reported_with("char"), (std::vector<std::string>{"char 00", "char 48", "char 7A"}));
}

TEST_F(TerminalLayer, KeysTypedAheadStayAndTheAnswerIsNoKey) {
  PtyTerminal t(24, 80);
  t.send("xy");  // typed before the program started: the terminal echoes them
  // Waiting for the echo makes sure the keys went through the driver under the old modes and that
  // the cursor is at column 3 before the probe asks for it.
  ASSERT_TRUE(t.wait_for_row(1, "xy"));
  t.start(probe({"state", "keys 2", "waiting"}));
  finish(t);
  EXPECT_TRUE(reported(state(1, 80, 24, 1, 3)));
  // The answer to the position request is queued behind x and y. It has to be picked out while
  // both keys stay in order, and "waiting 0" shows that nothing of it was left over.
  EXPECT_EQ(reported_with("key"), (std::vector<std::string>{"key 2D78", "key 1579"}));
  EXPECT_TRUE(reported("waiting 0"));
}

// Keys typed while a shell was still starting the program went through the
// modes it left the terminal in; they are read as they were typed, and what
// comes after them as raw mode has it.
TEST_F(TerminalLayer, KeysQueuedBeforeTheStartAreReadAsTyped) {
  const struct {
    const char* what;
    tcflag_t lflag;  // of ICANON
    tcflag_t iflag;  // of ICRNL, INLCR
    std::string typed;
    std::vector<std::string> keys;
  } cases[] = {
      {"a line and Enter in cooked mode", ICANON, ICRNL, "hi\r", {"key 2368", "key 1769", "key 1C0D"}},
      {"Ctrl-J where CR stayed CR", ICANON, 0, "hi\n", {"key 2368", "key 1769", "key 240A"}},
      {"Enter and Ctrl-J swapped", ICANON, ICRNL | INLCR, "h\n\r", {"key 2368", "key 240A", "key 1C0D"}},
      {"Enter where the modes found were not canonical", 0, ICRNL, "hi\r", {"key 2368", "key 1769", "key 1C0D"}},
      {"Ctrl-D, which ended a line in cooked mode, and a line after it",
       ICANON,
       ICRNL,
       "\x04i\r",
       {"key 2004", "key 1769", "key 1C0D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(report_);
    PtyTerminal t(24, 80);
    termios found = t.initial_modes();
    found.c_lflag = (found.c_lflag & ~static_cast<tcflag_t>(ICANON)) | ECHO | c.lflag;
    // IGNCR is cleared because the driver would drop the CR of Enter before it could be queued.
    found.c_iflag = (found.c_iflag & ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR)) | c.iflag;
    found.c_cc[VMIN] = 1;
    found.c_cc[VTIME] = 0;
    t.set_modes(found);
    t.send(c.typed);
    // The terminal driver echoes them, the line end last.
    ASSERT_TRUE(t.wait_until([&] { return t.cursor_row() == 2; })) << t.screen();
    t.start(probe({"keys 3", "mark typed", "keys 1"}));
    // This mark separates the two kinds of input: the queued keys have been read, and the LF sent
    // next arrives in raw mode. It must be 240A even in the first case, where the queued LF meant
    // Enter.
    ASSERT_TRUE(wait_report(t, "mark typed"));
    t.send("\n");  // in raw mode: Ctrl-J
    finish(t);
    std::vector<std::string> keys = c.keys;
    keys.push_back("key 240A");
    EXPECT_EQ(reported_with("key "), keys);
    expect_restored(t);
  }
}

TEST_F(TerminalLayer, DiscardDropsKeysTypedAhead) {
  PtyTerminal t(24, 80);
  // until-key waits for a key without taking it, so discard has something to drop. The z is sent
  // after "discarded" is reported; earlier it could be dropped with abc.
  t.start(probe({"until-key", "discard", "waiting", "keys 1"}));
  t.send("abc");
  ASSERT_TRUE(wait_report(t, "discarded"));
  t.send("z");
  finish(t);
  EXPECT_TRUE(reported("waiting 0"));
  EXPECT_EQ(reported_with("key "), std::vector<std::string>{"key 2C7A"});
}

TEST_F(TerminalLayer, RedirectedStandardHandles) {
  const fs::path empty = dir_ / "empty";
  std::ofstream(empty).close();
  const fs::path out = dir_ / "out";
  const struct {
    const char* what;
    std::function<void(Launch&)> redirect;
    bool screen;  // the screen is drawn on
    std::string waiting;
  } cases[] = {
      {"standard input redirected", [&](Launch& l) { l.stdin_file = empty.string(); }, true, "waiting 0"},
      {"standard output redirected", [&](Launch& l) { l.stdout_file = out.string(); }, true, "waiting 1"},
      {"standard output redirected, input read-only",
       [&](Launch& l) {
         l.stdout_file = out.string();
         // Standard input is then the one standard handle on the terminal and cannot be written
         // to, yet the screen must still be drawn.
         l.stdin_read_only = true;
       },
       true, "waiting 1"},
      {"both redirected",
       [&](Launch& l) {
         l.stdin_file = empty.string();
         l.stdout_file = out.string();
       },
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(report_);
    // Without this, the check at the end would look at the file of an earlier case.
    fs::remove(out);
    PtyTerminal t(24, 80);
    t.show("\x1b[4;3H");
    t.send("k");
    ASSERT_TRUE(t.wait_for_row(4, "  k"));
    Launch l;
    c.redirect(l);
    t.start(probe({"state", "tty hi", "waiting"}, l));
    finish(t);
    if (c.screen) {
      EXPECT_TRUE(reported("open 1"));
      EXPECT_TRUE(reported(state(1, 80, 24, 4, 4))) << "the echo of k moved the cursor on";
      EXPECT_EQ(t.row(4), "  khi");
      EXPECT_TRUE(reported(c.waiting));
    } else {
      EXPECT_TRUE(reported("open 0"));
      EXPECT_EQ(t.output(), "k") << "only the echo of the key";
    }
    if (fs::exists(out)) {
      EXPECT_EQ(fs::file_size(out), 0u) << "nothing of the screen in the file";
    }
    expect_restored(t);
  }
}

}  // namespace
}  // namespace glimro::testing
