// The program on a terminal: run in a pseudo-terminal whose other end is an
// emulated terminal, in a temporary game directory; the tests look at the
// screen the user would see and the terminal the program leaves behind.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "harness/emulator.h"
#include "harness/game_fixtures.h"
#include "harness/vterm_harness.h"

namespace glimro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the real program through an emulated terminal and checks what it draws, what files it
// writes and how it leaves the terminal. The fixture plants a KEEN1.EXE that is not the game, so
// by default a run prints two lines of advice, prompts with "? " and ends in status 1; tests of
// other paths replace that file first. A test paints the screen if it needs to, starts the program
// with glimro(), and before typing waits until the screen or the terminal mode shows that the
// program is ready. Those waits are the only synchronisation between the two processes, so keys
// must not be sent ahead of them.
const std::string first_advice = "I canot recognize this executable!";
const std::string second_advice = "Possibly you need to PK decompress it?";

class ProgramOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/glimro-session-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    write("KEEN1.EXE", "not the game");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the program can be started.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so comparing with non-empty contents
  // also proves that the file exists.
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  Launch glimro(Launch base = {}) {
    base.argv = {GLIMRO_BINARY};
    base.directory = dir_.string();
    plain_terminal_environment(base);  // a case may say more
    return base;
  }

  // Rows above the cursor's, and the last row, show "row N", as a shell
  // left them; the cursor at row, column.
  static void fill(PtyTerminal& t, int row, int column) {
    std::string s;
    // With fill(t, 5, 1) on 25 rows, rows 1 to 4 and row 25 get text and rows 5 to 24 stay blank
    // for the program to draw on.
    for (int r = 1; r <= t.screen_rows(); ++r) {
      if (r < row || r == t.screen_rows()) {
        s += "\x1b[" + std::to_string(r) + ";1Hrow " + std::to_string(r);
      }
    }
    if (column > 1) s += "\x1b[" + std::to_string(row) + ";1H" + std::string(column - 1, '.');
    // The loop leaves the cursor on the last row, so this move is needed even for column 1. For
    // column 50 the line above has put 49 dots in columns 1 to 49.
    s += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    t.show(s);
  }

  // Holds only once the program has ended or is stopped; while it edits, the terminal is in raw
  // mode and this would fail.
  static void expect_restored(const PtyTerminal& t) {
    EXPECT_EQ(t.modes_changed(), "");
    EXPECT_TRUE(t.cursor_visible());
  }

  // The key wait drops keys typed before and during its delay: the key is
  // sent again until one ends the wait.
  static int answer_key_wait(PtyTerminal& t, const std::string& key) {
    // A hundred tries of 50 ms give the program about five seconds to end.
    for (int tries = 0; tries < 100; ++tries) {
      t.send(key);
      // Death by a signal gives -1, the same as never ending, so an expected status of 1 also
      // proves a normal exit.
      if (auto end = t.wait_exit(50ms)) return end->exited ? end->code : -1;
    }
    return -1;
  }

  // Keys typed before the program has the terminal in raw mode would be
  // echoed by the terminal driver itself.
  static bool wait_raw(PtyTerminal& t) {
    // Canonical mode being off is the sign of raw mode. Tests that redirect the output need this,
    // because no prompt reaches the screen for them to wait on.
    return t.wait_until([&] { return (t.modes().c_lflag & ICANON) == 0; });
  }

  // Answers -1 both when the program does not end in time and when a signal ended it; a real exit
  // status is never negative, so the two cannot be confused.
  static int end_status(PtyTerminal& t) {
    auto end = t.wait_exit();
    if (!end || !end->exited) return -1;
    return end->code;
  }

  fs::path dir_;
};

TEST_F(ProgramOnTerminal, StartsOnTheCursorsRowAndEditsThere) {
  PtyTerminal t(25, 80);
  fill(t, 5, 1);
  t.start(glimro());
  // The prompt is out and the editor waits, its cursor shown.
  ASSERT_TRUE(t.wait_until([&] { return t.row(7) == "?" && t.cursor_visible(); })) << t.screen();
  EXPECT_EQ(t.row(4), "row 4");
  EXPECT_EQ(t.row(5), first_advice);
  EXPECT_EQ(t.row(6), second_advice);
  EXPECT_EQ(t.cursor_row(), 7);
  // The prompt is "? ", which puts the cursor in column 3; row() gives the text without trailing
  // blanks, which is why the row compares equal to "?" alone.
  EXPECT_EQ(t.cursor_column(), 3);
  EXPECT_TRUE(t.cursor_visible());
  EXPECT_EQ(t.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  t.type("helo");
  // Left puts the cursor on the "o" of "helo", so the "l" typed in insert mode goes before it and
  // makes "hello". The block cursor is the visible sign that insert mode is on.
  t.press(VTERM_KEY_LEFT);
  t.press(VTERM_KEY_INS);
  ASSERT_TRUE(t.wait_until([&] { return t.cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
  t.type("l");
  ASSERT_TRUE(t.wait_for_row(7, "? hello")) << t.screen();
  t.press(VTERM_KEY_HOME);
  t.send("\x1b[3~");  // Del
  // Home turned insert mode off: the cursor is an underline again.
  ASSERT_TRUE(t.wait_until([&] {
    return t.row(7) == "? ello" && t.cursor_visible() && t.cursor_shape() == VTERM_PROP_CURSORSHAPE_UNDERLINE;
  })) << t.screen();
  t.press(VTERM_KEY_ENTER);
  // Status 1 is the normal end of this path: the line was accepted, but the file was not the game.
  EXPECT_EQ(end_status(t), 1);
  EXPECT_EQ(t.row(7), "? ello");
  EXPECT_EQ(t.row(8), "");  // no line was written there
  EXPECT_EQ(t.cursor_row(), 8);
  EXPECT_EQ(t.cursor_column(), 1);
  EXPECT_EQ(t.row(25), "row 25");
  expect_restored(t);
}

// What a key's echo sends: a character typed at the end of the line, where
// the cursor already stands, is its glyph and nothing else, in UTF-8 for a
// character beyond ASCII; a redraw of the line hides the cursor while it
// runs over the cells, and leaves it shown where the editor's is.
TEST_F(ProgramOnTerminal, ACharacterTypedAtTheEndSendsItsGlyphAlone) {
  PtyTerminal t(25, 80);
  fill(t, 5, 1);
  t.start(glimro());
  ASSERT_TRUE(t.wait_until([&] { return t.row(7) == "?" && t.cursor_visible(); })) << t.screen();
  const std::vector<std::string> glyphs = {"a", "b", "\xc3\xa9", "1", " ", "z"};
  std::string line = "? ";
  for (const std::string& g : glyphs) {
    SCOPED_TRACE(g);
    const size_t before = t.output().size();
    t.type(g);
    line += g;
    const int column = t.cursor_column() + 1;
    const std::string shown = line.substr(0, line.find_last_not_of(' ') + 1);  // row() drops trailing blanks
    ASSERT_TRUE(t.wait_until([&] { return t.row(7) == shown && t.cursor_column() == column; })) << t.screen();
    EXPECT_EQ(t.output().substr(before), g);
    EXPECT_TRUE(t.cursor_visible());
  }
  t.press(VTERM_KEY_HOME);
  t.press(VTERM_KEY_INS);
  ASSERT_TRUE(t.wait_until([&] { return t.cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK && t.cursor_column() == 3; }));
  const size_t before = t.output().size();
  t.type("X");
  ASSERT_TRUE(t.wait_until([&] {
    return t.row(7) ==
               "? Xab\xc3\xa9"
               "1 z" &&
           t.cursor_column() == 4;
  })) << t.screen();
  EXPECT_EQ(t.output().substr(before),
            "\x1b[?25lXab\xc3\xa9"
            "1 z\x1b[7;4H\x1b[?25h")
      << "hidden while the cells are drawn, then placed and shown";
  EXPECT_TRUE(t.cursor_visible());
  EXPECT_EQ(t.cursor_row(), 7);
  t.press(VTERM_KEY_ENTER);
  EXPECT_EQ(end_status(t), 1);
  EXPECT_EQ(t.row(7),
            "? Xab\xc3\xa9"
            "1 z");
  EXPECT_EQ(t.cursor_row(), 8);
  expect_restored(t);
}

// A line and Enter typed while the shell was still starting the program,
// the terminal in its cooked mode: the Enter ends the prompt.
TEST_F(ProgramOnTerminal, ALineTypedBeforeTheStartIsTakenAsTyped) {
  PtyTerminal t(25, 80);
  termios cooked = t.initial_modes();
  cooked.c_lflag |= ICANON | ECHO;
  cooked.c_iflag = (cooked.c_iflag & ~static_cast<tcflag_t>(INLCR | IGNCR)) | ICRNL;
  t.set_modes(cooked);
  fill(t, 5, 1);
  t.send("hi\r");
  ASSERT_TRUE(t.wait_until([&] { return t.row(5) == "hi" && t.cursor_row() == 6; })) << t.screen();
  t.start(glimro());
  EXPECT_EQ(end_status(t), 1) << t.screen();
  EXPECT_EQ(t.row(6), first_advice);
  EXPECT_EQ(t.row(7), second_advice);
  EXPECT_EQ(t.row(8), "? hi");
  EXPECT_EQ(t.cursor_row(), 9);
  expect_restored(t);
}

// Over a slow link the answer to the position request comes late; keys
// typed meanwhile go ahead of it.
TEST_F(ProgramOnTerminal, ASlowAnswerToThePositionRequestIsWaitedFor) {
  PtyTerminal t(25, 80);
  fill(t, 5, 1);
  t.delay_answers(700ms);
  t.start(glimro());
  ASSERT_TRUE(wait_raw(t));
  t.type("ab");
  ASSERT_TRUE(t.wait_until([&] { return t.row(7) == "? ab" && t.cursor_visible(); })) << t.screen();
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(t.row(r), "row " + std::to_string(r)) << "the screen was not cleared";
  EXPECT_EQ(t.row(5), first_advice);
  EXPECT_EQ(t.row(6), second_advice);
  EXPECT_EQ(t.row(25), "row 25");
  t.press(VTERM_KEY_ENTER);
  EXPECT_EQ(end_status(t), 1);
  EXPECT_EQ(t.row(7), "? ab") << "no part of the answer was typed";
  EXPECT_EQ(t.output().find("\x1b[2J"), std::string::npos);
  expect_restored(t);
}

// Two lines of advice and the prompt need three rows, so rows 1 to 24 scroll up by three while row
// 25 stays: "row 24" ends on row 21 and the prompt on row 24. Enter then scrolls that window once
// more, which takes the prompt to row 23.
TEST_F(ProgramOnTerminal, StartingOnTheLastRowScrollsTheWindowAboveIt) {
  PtyTerminal t(25, 80);
  fill(t, 25, 1);
  t.start(glimro());
  ASSERT_TRUE(t.wait_for_row(24, "?")) << t.screen();
  EXPECT_EQ(t.row(21), "row 24");
  EXPECT_EQ(t.row(22), first_advice);
  EXPECT_EQ(t.row(23), second_advice);
  EXPECT_EQ(t.row(25), "row 25");
  t.press(VTERM_KEY_ENTER);
  EXPECT_EQ(end_status(t), 1);
  EXPECT_EQ(t.row(23), "?");
  EXPECT_EQ(t.row(25), "row 25");
  expect_restored(t);
}

// From column 50 an 80-column row has 31 columns left, and the first advice is 34 characters long.
// It therefore moves whole to row 4 instead of wrapping, and the prompt lands on row 6.
TEST_F(ProgramOnTerminal, ALineThatDoesNotFitStartsOnTheNextRow) {
  PtyTerminal t(25, 80);
  fill(t, 3, 50);
  t.start(glimro());
  ASSERT_TRUE(t.wait_for_row(6, "?")) << t.screen();
  EXPECT_EQ(t.row(3), std::string(49, '.'));
  EXPECT_EQ(t.row(4), first_advice);
  t.press(VTERM_KEY_ENTER);
  EXPECT_EQ(end_status(t), 1);
}

TEST_F(ProgramOnTerminal, RefusedLineAsksAgain) {
  PtyTerminal t(25, 80);
  t.start(glimro());
  ASSERT_TRUE(t.wait_for_row(3, "?")) << t.screen();
  t.type("a,b");
  t.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.wait_for_row(5, "Redo from start")) << t.screen();
  EXPECT_EQ(t.row(3), "? a,b");
  EXPECT_EQ(t.row(4), "");
  ASSERT_TRUE(t.wait_for_row(6, "?")) << t.screen();
  // Inside quotes the comma is part of the text, so the same characters are now accepted and the
  // program ends instead of asking again.
  t.type("\"a,b\"");
  t.press(VTERM_KEY_ENTER);
  EXPECT_EQ(end_status(t), 1);
  EXPECT_EQ(t.row(7), "");
}

TEST_F(ProgramOnTerminal, TheLimitBeeps) {
  PtyTerminal t(25, 80);
  t.start(glimro());
  ASSERT_TRUE(t.wait_for_row(3, "?")) << t.screen();
  t.type(std::string(255, 'x'));
  // "? " and 78 characters, then two full rows, then 17.
  ASSERT_TRUE(t.wait_for_row(6, std::string(17, 'x'))) << t.screen();
  t.type("y");
  // Waiting for the bell shows that the 256th character has been handled; an unchanged row 6 would
  // prove nothing before that.
  ASSERT_TRUE(t.wait_until([&] { return t.bells() == 1; }));
  EXPECT_EQ(t.row(6), std::string(17, 'x'));
  t.press(VTERM_KEY_ENTER);
  EXPECT_EQ(end_status(t), 1);
  EXPECT_EQ(t.cursor_row(), 7);
}

TEST_F(ProgramOnTerminal, BreakInsideTheTextThenTheKeyWait) {
  PtyTerminal t(25, 80);
  t.start(glimro());
  ASSERT_TRUE(t.wait_for_row(3, "?")) << t.screen();
  t.type("abcdef");
  t.press(VTERM_KEY_LEFT);
  t.press(VTERM_KEY_LEFT);
  // The text fills columns 3 to 8 and leaves the cursor in column 9; two steps left put it on the
  // "e" in column 7.
  ASSERT_TRUE(t.wait_until([&] { return t.cursor_column() == 7; }));
  t.send("\x03");
  ASSERT_TRUE(t.wait_for_row(4, "Hit any key to return to system")) << t.screen();
  // The break mark goes after the end of the text, not at the cursor, so it overwrites nothing.
  EXPECT_EQ(t.row(3), "? abcdef*Break*");
  EXPECT_TRUE(t.running());
  EXPECT_EQ(answer_key_wait(t, "q"), 1);
  EXPECT_EQ(t.row(4), "Hit any key to return to system");  // the key is not echoed
  EXPECT_EQ(t.cursor_row(), 5);
  EXPECT_EQ(t.cursor_column(), 1);
  expect_restored(t);
}

TEST_F(ProgramOnTerminal, FailureOnTheConsoleWaitsForAKey) {
  fs::remove(dir_ / "KEEN1.EXE");
  fs::create_directory(dir_ / "KEEN1.EXE");
  PtyTerminal t(25, 80);
  fill(t, 5, 1);
  t.start(glimro());
  ASSERT_TRUE(t.wait_for_row(8, "Hit any key to return to system")) << t.screen();
  EXPECT_EQ(t.row(5), "");
  EXPECT_EQ(t.row(6), fixtures::report_line("Path/File access error", "1000:0031"));
  EXPECT_EQ(t.row(7), "");
  EXPECT_EQ(answer_key_wait(t, "\x03"), 2);  // Ctrl-C is just a key here
  EXPECT_EQ(t.cursor_row(), 9);
  EXPECT_EQ(t.cursor_column(), 1);
  expect_restored(t);
}

TEST_F(ProgramOnTerminal, KeysTypedBeforeTheKeyWaitAreDiscarded) {
  PtyTerminal t(25, 80);
  t.start(glimro());
  ASSERT_TRUE(t.wait_for_row(3, "?")) << t.screen();
  t.send("\x03zzz");  // the break, and keys typed after it, before the prompt
  ASSERT_TRUE(t.wait_for_row(4, "Hit any key to return to system")) << t.screen();
  // The wait has to run its full 300 ms without an exit, which shows that the z's were dropped and
  // not kept for the key wait.
  EXPECT_FALSE(t.wait_exit(300ms)) << "a key typed ahead ended the wait";
  EXPECT_EQ(answer_key_wait(t, "k"), 1);
}

TEST_F(ProgramOnTerminal, RedirectedOutputWithTheConsoleAsInput) {
  PtyTerminal t(25, 80);
  fill(t, 10, 1);
  Launch l;
  l.stdout_file = (dir_ / "out").string();
  t.start(glimro(l));
  ASSERT_TRUE(wait_raw(t));
  t.type("a,b");
  // The prompt went to the file, so the typed text stands alone on the screen, from column 1 of
  // the row where the cursor was.
  ASSERT_TRUE(t.wait_for_row(10, "a,b")) << t.screen();
  t.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(t.wait_until([&] { return t.cursor_row() == 11; }));
  t.type("fine");
  t.press(VTERM_KEY_ENTER);
  EXPECT_EQ(end_status(t), 1);
  EXPECT_EQ(t.row(9), "row 9");
  EXPECT_EQ(t.row(10), "a,b") << t.screen();
  EXPECT_EQ(t.row(11), "fine");
  EXPECT_EQ(t.row(12), "");
  // The file gets the whole dialogue, with the entered lines and CR LF line ends; the screen has
  // shown nothing but the typing.
  EXPECT_EQ(read("out"), first_advice + "\r\n" + second_advice + "\r\n? a,b\r\n\r\nRedo from start\r\n? fine\r\n");
  expect_restored(t);
}

TEST_F(ProgramOnTerminal, RedirectedInputWithTheConsoleAsOutput) {
  // The CR ends the line just as the Enter key would.
  write("in", "from a file\r");
  PtyTerminal t(25, 80);
  Launch l;
  l.stdin_file = (dir_ / "in").string();
  t.start(glimro(l));
  EXPECT_EQ(end_status(t), 1);
  EXPECT_EQ(t.row(1), first_advice);
  EXPECT_EQ(t.row(3), "? from a file");
  EXPECT_EQ(t.cursor_row(), 4);
  expect_restored(t);
}

TEST_F(ProgramOnTerminal, RedirectedInputThatHasNothingYetFindsThePromptShown) {
  // A pipe whose writer says nothing for a while: the advice and the prompt
  // are on the screen while the pause waits for its first byte.
  const std::string fifo = (dir_ / "in").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // On Linux, opening a FIFO with O_RDWR returns at once, where O_WRONLY would block until a
  // reader came. O_CLOEXEC keeps this descriptor from passing into the program.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // the program's open finds a writer
  ASSERT_GE(writer, 0);
  PtyTerminal t(25, 80);
  Launch l;
  l.stdin_file = fifo;
  t.start(glimro(l));
  // EXPECT and not ASSERT, so that the line is still written and the program can end even if the
  // prompt never showed.
  EXPECT_TRUE(t.wait_for_row(3, "?")) << t.screen();
  EXPECT_EQ(t.row(1), first_advice);
  ASSERT_EQ(::write(writer, "late\r", 5), 5);
  EXPECT_EQ(end_status(t), 1);
  ::close(writer);
  EXPECT_EQ(t.row(3), "? late");
  expect_restored(t);
}

TEST_F(ProgramOnTerminal, NarrowAndOddSizes) {
  struct Size {
    int rows;
    int columns;
  };
  // The longer advice is 38 characters, so even at 39 columns both lines take one row each and the
  // prompt is on row 3 for every size here.
  for (Size s : {Size{25, 40}, Size{31, 100}, Size{10, 39}}) {
    SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.columns));
    PtyTerminal t(s.rows, s.columns);
    t.start(glimro());
    ASSERT_TRUE(t.wait_for_text("?")) << t.screen();
    t.type(std::string(s.columns, 'w'));
    t.send("\x14");  // Ctrl-T: the function-key line on the last row
    // Just the start is compared, because the number of labels depends on the width.
    ASSERT_TRUE(t.wait_until([&] { return t.row(s.rows).rfind("1       2       3", 0) == 0; })) << t.screen();
    // The text runs on at the screen's width: "? " and W - 2 characters.
    EXPECT_EQ(t.row(3), "? " + std::string(s.columns - 2, 'w'));
    EXPECT_EQ(t.row(4), "ww");
    t.press(VTERM_KEY_ENTER);
    EXPECT_EQ(end_status(t), 1);
    EXPECT_EQ(t.row(s.rows), "") << "the function-key line is removed";
    expect_restored(t);
  }
}

TEST_F(ProgramOnTerminal, TheWorkPathShowsNothing) {
  const std::string game = fixtures::game_bytes();
  write("KEEN1.EXE", game);
  PtyTerminal t(25, 80);
  fill(t, 5, 1);
  t.start(glimro());
  EXPECT_EQ(end_status(t), 0);
  // Stricter than comparing the screen: not one byte may reach the terminal. The rows painted by
  // fill() do not count as output.
  EXPECT_EQ(t.output(), "") << "the terminal is not touched";
  EXPECT_EQ(read("TILES.TLI"), fixtures::tile_block_of(game));
  EXPECT_EQ(read("PAT.TXT"), fixtures::patch_script);
  expect_restored(t);
}

TEST_F(ProgramOnTerminal, RestoredOnSigterm) {
  PtyTerminal t(25, 80);
  t.start(glimro());
  ASSERT_TRUE(t.wait_for_row(3, "?")) << t.screen();
  t.type("abc");
  ASSERT_TRUE(t.wait_for_row(3, "? abc")) << t.screen();
  t.signal(SIGTERM);
  auto end = t.wait_exit();
  ASSERT_TRUE(end);
  // The program must still die by the signal itself after cleaning up, so that its parent sees the
  // true cause and not an exit status.
  EXPECT_EQ(end->signal, SIGTERM);
  expect_restored(t);
}

// What qemu-user, running the program of another machine, writes on the
// terminal after the program's own restore when a signal that dumps core
// ends it, wherever the restore left the cursor (and it may come after the
// end of the run was seen); nothing when the program runs as it is.
std::string emulator_report_of(int sig) {
  if (!*testing::kEmulator || (sig != SIGQUIT && sig != SIGABRT)) return "";
  return "qemu: uncaught target signal " + std::to_string(sig) + " (" + strsignal(sig) + ") - core dumped";
}

// Labels stand eight columns apart, so "10" begins in column 73 and a 40-column screen has room
// for five. A 100-column screen shows the same ten labels as an 80-column one.
const std::string key_line_80 = "1       2       3       4       5       6       7       8       9       10";
const std::string key_line_40 = "1       2       3       4       5";

TEST_F(ProgramOnTerminal, EverySignalThatEndsItRestoresTheTerminalAndRemovesTheFunctionKeyLine) {
  for (int sig : {SIGTERM, SIGQUIT, SIGABRT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    PtyTerminal t(25, 80);
    t.show("\x1b[5 q");  // the user's blinking bar
    t.start(glimro());
    ASSERT_TRUE(t.wait_for_row(3, "?")) << t.screen();
    t.type("abc");
    t.send("\x14");  // Ctrl-T
    ASSERT_TRUE(t.wait_until([&] { return t.row(3) == "? abc" && t.row(25) == key_line_80; })) << t.screen();
    t.signal(sig);
    auto end = t.wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->signal, sig);
    expect_restored(t);
    EXPECT_EQ(t.row(25), "");
    const std::string report = emulator_report_of(sig);
    if (report.empty()) {
      EXPECT_EQ(t.row(3), "? abc");
    } else {
      const std::string row = t.row(3);
      EXPECT_TRUE(row == "? abc" || (row.starts_with("? ") && row.ends_with(report))) << row;
    }
    EXPECT_EQ(t.cursor_shape(), VTERM_PROP_CURSORSHAPE_BAR_LEFT);
    EXPECT_TRUE(t.cursor_blinking());
  }
}

// A signal from another process ends the program wherever it waits; the
// shell (here: the parent that prints the status) goes on at the start of a
// new row below everything the program drew, as after the normal ends.
TEST_F(ProgramOnTerminal, ASignalEndLeavesTheCursorOnANewRowBelowWhatWasDrawn) {
  const std::string line = std::string(100, 'x');
  const struct {
    const char* where;
    std::function<void(PtyTerminal&)> get_there;
    int row;  // the parent's text goes there
  } places[] = {
      {"the prompt, cursor inside a line of two rows",
       [&](PtyTerminal& t) {
         t.type(line);
         t.press(VTERM_KEY_HOME);
         ASSERT_TRUE(t.wait_until([&] { return t.row(4) == std::string(22, 'x') && t.cursor_row() == 3; }))
             << t.screen();
       },
       5},
      {"the prompt, nothing typed",
       [](PtyTerminal& t) { ASSERT_TRUE(t.wait_until([&] { return t.cursor_column() == 3; })); }, 4},
      {"the key wait",
       [](PtyTerminal& t) {
         t.type("abc");
         t.send("\x03");
         ASSERT_TRUE(t.wait_for_row(4, "Hit any key to return to system")) << t.screen();
       },
       5},
  };
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    for (const auto& p : places) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " at " + p.where);
      PtyTerminal t(25, 80);
      t.start(glimro());
      ASSERT_TRUE(t.wait_for_row(3, "?")) << t.screen();
      p.get_there(t);
      t.signal(sig);
      auto end = t.wait_exit();
      ASSERT_TRUE(end);
      EXPECT_EQ(end->signal, sig);
      const std::string status = "EXIT=" + std::to_string(128 + sig);
      t.show(status);
      // Under an emulator that reports the signal, its report starts the
      // new row the restore left, and the shell goes on below it.
      const std::string report = emulator_report_of(sig);
      const int row = !report.empty() && t.row(p.row) == report ? p.row + 1 : p.row;
      EXPECT_EQ(t.row(row), status) << t.screen();
      EXPECT_NE(t.row(p.row - 1), "") << "right below what was drawn: " << t.screen();
      expect_restored(t);
    }
  }
}

// Stopped, the program leaves the cursor at the start of a row of its own
// for the shell's lines; continued, it asks the terminal where the cursor is
// now and draws the prompt and the line there, below what the shell wrote.
// A terminal that does not say gets them on a new row at the bottom.
TEST_F(ProgramOnTerminal, StoppedAndContinuedAsAShellsJob) {
  const std::string stopped = "[1]+  Stopped                 glimro";
  const struct {
    bool answers;  // the terminal answers the position request after the stop
    int row;       // where the prompt is drawn again
    int old_row;   // where the line drawn before the stop is now
  } cases[] = {
      {true, 11, 7}, {false, 24, 5},  // the screen moved up two rows, past the shell's cursor
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers ? "answered" : "no answer");
    PtyTerminal t(25, 80);
    fill(t, 5, 1);
    Launch job;
    job.job_control = true;
    t.start(glimro(job));
    ASSERT_TRUE(t.wait_for_row(7, "?")) << t.screen();
    t.type("abcdef");
    t.press(VTERM_KEY_LEFT);
    t.press(VTERM_KEY_LEFT);
    t.send("\x14");
    ASSERT_TRUE(t.wait_until([&] { return t.row(25) == key_line_80 && t.cursor_column() == 7; })) << t.screen();
    t.signal(SIGTSTP);
    ASSERT_TRUE(t.wait_until([&] { return t.stopped(); }));
    // Stopped: the terminal as it was found, for the shell.
    expect_restored(t);
    EXPECT_EQ(t.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_EQ(t.row(25), "") << "no function-key line";
    EXPECT_EQ(t.cursor_row(), 8) << "a row of its own below the line";
    EXPECT_EQ(t.cursor_column(), 1);
    // The shell has its say, and the user brings the job back.
    t.show(stopped + "\r\n$ fg\r\nglimro\r\n");
    t.answer_position_requests(c.answers);

    t.signal(SIGCONT);
    ASSERT_TRUE(t.wait_until([&] {
      return t.row(c.row) == "? abcdef" && t.row(25) == key_line_80 && t.cursor_row() == c.row &&
             t.cursor_column() == 7 && t.cursor_visible();
    })) << t.screen();
    EXPECT_EQ(t.row(c.old_row), "? abcdef") << "what was drawn before the stop stays above";
    EXPECT_EQ(t.row(c.old_row + 1), stopped) << "and the shell's lines under it: " << t.screen();
    EXPECT_EQ(t.row(c.old_row + 2), "$ fg");
    EXPECT_EQ(t.row(c.old_row + 3), "glimro");
    EXPECT_EQ(t.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_EQ(t.modes().c_lflag & (ICANON | ECHO), 0u);
    t.type("X");
    ASSERT_TRUE(t.wait_for_row(c.row, "? abcdXf")) << "typed once, where the cursor is: " << t.screen();
    t.press(VTERM_KEY_ENTER);
    EXPECT_EQ(end_status(t), 1) << "Enter ends the pause";
    EXPECT_EQ(t.row(25), "");
    EXPECT_EQ(t.cursor_row(), std::min(c.row + 1, 24)) << "the line end, scrolling the window from its last row";
    expect_restored(t);
  }
}

TEST_F(ProgramOnTerminal, AResizeLaysTheLineOutAtTheNewWidth) {
  PtyTerminal t(25, 80);
  t.start(glimro());
  ASSERT_TRUE(t.wait_for_row(3, "?")) << t.screen();
  // A hundred characters, chosen to wrap differently at each width: 78 + 22 at 80 columns, 38 + 40
  // + 22 at 40 and 98 + 2 at 100. The cursor stays behind the last one, hence column 23 and later
  // column 3.
  const std::string text = "abcdefghijklmnopqrstuvwxyz" + std::string(74, 'k');
  t.type(text);
  t.send("\x14");
  ASSERT_TRUE(t.wait_until([&] { return t.row(4) == text.substr(78) && t.row(25) == key_line_80; })) << t.screen();

  t.resize(25, 40);
  ASSERT_TRUE(t.wait_until([&] {
    return t.row(3) == "? " + text.substr(0, 38) && t.row(4) == text.substr(38, 40) && t.row(5) == text.substr(78) &&
           t.row(25) == key_line_40 && t.cursor_row() == 5 && t.cursor_column() == 23;
  })) << t.screen();
  EXPECT_EQ(t.row(6), "");

  t.resize(30, 100);
  ASSERT_TRUE(t.wait_until([&] {
    return t.row(3) == "? " + text.substr(0, 98) && t.row(4) == text.substr(98) && t.row(30) == key_line_80 &&
           t.cursor_row() == 4 && t.cursor_column() == 3;
  })) << t.screen();
  EXPECT_EQ(t.row(5), "") << "nothing left of the 40-column layout";
  EXPECT_EQ(t.row(25), "") << "nor of the function-key line where the last row was";
  t.type("!");
  ASSERT_TRUE(t.wait_for_row(4, text.substr(98) + "!")) << "typing goes on at the new width: " << t.screen();
  t.press(VTERM_KEY_ENTER);
  EXPECT_EQ(end_status(t), 1);
  EXPECT_EQ(t.row(5), "");
  EXPECT_EQ(t.row(30), "");
  // The text now ends on row 4, so Enter leaves the cursor on row 5.
  EXPECT_EQ(t.cursor_row(), 5);
  EXPECT_EQ(t.cursor_column(), 1);
  expect_restored(t);
}

TEST_F(ProgramOnTerminal, OnATinyScreenTheTextNearTheCursorShows) {
  PtyTerminal t(6, 40);
  t.start(glimro());
  ASSERT_TRUE(t.wait_for_row(3, "?")) << t.screen();
  t.type(std::string(255, 'x'));
  // At 40 columns the 255 characters need seven rows: 38, five times 40, then 17. The screen has
  // six and the text ends on row 5, so the start of the line is out of sight above.
  ASSERT_TRUE(t.wait_until([&] { return t.row(5) == std::string(17, 'x'); })) << t.screen();
  t.press(VTERM_KEY_HOME);
  ASSERT_TRUE(t.wait_until([&] { return t.row(1) == "? " + std::string(38, 'x') && t.cursor_row() == 1; }))
      << "the line's start comes back into sight: " << t.screen();
  t.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(t.wait_for_row(2, "")) << t.screen();
  t.type("abc");
  ASSERT_TRUE(t.wait_until([&] { return t.row(1) == "? abc" && t.cursor_column() == 6; })) << t.screen();
  // Rows left over from the long line would show here.
  for (int r = 2; r <= 6; ++r) EXPECT_EQ(t.row(r), "") << r;
  t.press(VTERM_KEY_ENTER);
  EXPECT_EQ(end_status(t), 1);
  EXPECT_EQ(t.cursor_row(), 2);
  expect_restored(t);
}

TEST_F(ProgramOnTerminal, TheCursorsShapeIsPutBackAsTheUserHadIt) {
  const struct {
    const char* set;
    int shape;
    bool blinking;
  } cases[] = {
      {"\x1b[6 q", VTERM_PROP_CURSORSHAPE_BAR_LEFT, false},
      {"\x1b[3 q", VTERM_PROP_CURSORSHAPE_UNDERLINE, true},
      {"", VTERM_PROP_CURSORSHAPE_BLOCK, true},
  };
  // The cases are a steady bar, a blinking underline and a cursor the user never set, which the
  // emulated terminal shows as a blinking block.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    PtyTerminal t(25, 80);
    t.show(c.set);
    t.start(glimro());
    ASSERT_TRUE(t.wait_until([&] { return t.row(3) == "?" && t.cursor_shape() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }))
        << t.screen();
    t.send("\x12");  // Ctrl-R: insert mode, the half block
    // Insert mode also uses a block, but a steady one, so in the last case the blinking has to be
    // put back even though the shape already matches.
    ASSERT_TRUE(t.wait_until([&] { return t.cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK && !t.cursor_blinking(); }));
    t.type("ab");
    t.press(VTERM_KEY_ENTER);
    EXPECT_EQ(end_status(t), 1);
    EXPECT_EQ(t.cursor_shape(), c.shape);
    EXPECT_EQ(t.cursor_blinking(), c.blinking);
    expect_restored(t);
    // What a terminal answers to a query arrives on the same input as the keys, so a stray reply
    // would show up in this line.
    EXPECT_EQ(t.row(3), "? ab") << "no part of the answer was typed";
  }
}

TEST_F(ProgramOnTerminal, TheShellsNextOutputStartsOnANewRow) {
  PtyTerminal t(25, 80);
  fill(t, 10, 1);
  Launch l;
  l.stdout_file = (dir_ / "out").string();
  t.start(glimro(l));
  ASSERT_TRUE(wait_raw(t));
  t.type("never mind");
  ASSERT_TRUE(t.wait_for_row(10, "never mind")) << t.screen();
  t.send("\x03");
  // With the output redirected, the break ends the program without a key wait: no further key is
  // sent here.
  EXPECT_EQ(end_status(t), 1);
  EXPECT_EQ(t.cursor_row(), 11);
  EXPECT_EQ(t.cursor_column(), 1);
  t.show("EXIT=1");
  EXPECT_EQ(t.row(10), "never mind");
  EXPECT_EQ(t.row(11), "EXIT=1");
  // The line was abandoned before Enter, so its text is not in the file and the break mark follows
  // the prompt directly.
  EXPECT_EQ(read("out"), first_advice + "\r\n" + second_advice + "\r\n? *Break*") << "nothing of it in the output";
  expect_restored(t);
}

}  // namespace
}  // namespace glimro::testing
