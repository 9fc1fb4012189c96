// The PC screen on an ECMA-48 terminal, byte for byte: what goes to the sink
// and in how many writes, what is read from the terminal and when.
#include "platform/ansi_terminal.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc_screen.h"

namespace glimro::platform {
namespace {

using Kind = TerminalLine::Received::Kind;
using Input = TerminalLine::Input;
using Answers = AnsiTerminal::Options::Answers;

// What the program asks the terminal at the start, in one write: the cursor's
// shape, then its position.
constexpr char kRequests[] = "\x1bP$q q\x1b\\\x1b[6n";
// How long the terminal has to answer them, as the line is told.
const std::string kAnswerTimeout = std::to_string(AnsiTerminal::answer_timeout.count());

// The sizes are compared first because substr() throws when its start lies past the end, and the
// unsigned difference would wrap round for a string shorter than end.
bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// What the terminal sends, one receive() at a time, this long into the wait
// for it; a wait shorter than that times out.
struct Chunk {
  Kind kind = Kind::bytes;
  std::string bytes;
  int after_ms = 0;
};

// A line that records every write (and the modes that came with it) and
// every wait, answers receive() from queues, and keeps a clock that moves
// only when the terminal waits.
class RecordingLine final : public TerminalLine {
 public:
  TerminalSize window{80, 24};
  std::deque<Chunk> keyboard;
  std::deque<Chunk> answers;
  // The answer to the position request, sent on its input as the request
  // is written; empty: the terminal never answers.
  std::string answer = "\x1b[5;1R";
  // The answer to the shape request, which comes before the position's
  // (here: its own shape is its default); empty: the terminal does not
  // answer it.
  std::string shape_answer = "\x1bP1$r0 q\x1b\\";
  // Has to agree with Options::answers: keyboard for with_keys, answers for apart. Otherwise the
  // answer lands in a queue nobody reads while the terminal waits for it.
  Input answer_on = Input::keyboard;

  std::vector<std::string> writes;
  // One entry for each write, pushed together with it. A test that clears writes alone loses the
  // common index and can then only look at back().
  std::vector<TerminalModes> underway, in_force;
  std::vector<std::string> log;  // "write", "receive keyboard 0", "sleep 1000", "discard", in order
  // Starts at zero and moves by the timeouts and sleeps asked for, or by a test adding to it, so
  // the delays are exact and cost no real time.
  Clock::time_point clock{};

  // The writes after the position request.
  std::vector<std::string> drawn() const {
    // Works on a copy and drops the first write only if it is the request, so a terminal that
    // asked nothing has its first drawing kept.
    std::vector<std::string> w = writes;
    if (!w.empty() && ends_with(w.front(), "\x1b[6n")) w.erase(w.begin());
    return w;
  }

  void write(std::string_view bytes, const TerminalModes& during, const TerminalModes& after) override {
    writes.emplace_back(bytes);
    underway.push_back(during);
    in_force.push_back(after);
    log.push_back("write");
    if (ends_with(bytes, "\x1b[6n") && !answer.empty()) {
      (answer_on == Input::keyboard ? keyboard : answers).push_back({Kind::bytes, shape_answer + answer});
    }
  }
  Received receive(Input from, uint8_t* into, size_t size, int timeout_ms) override {
    log.push_back(std::string("receive ") + (from == Input::keyboard ? "keyboard " : "answers ") +
                  std::to_string(timeout_ms));
    std::deque<Chunk>& queue = from == Input::keyboard ? keyboard : answers;
    if (queue.empty()) {
      if (timeout_ms < 0) return {Kind::gone, 0};  // nobody will type: a test waits for no key
      clock += std::chrono::milliseconds(timeout_ms);
      return {Kind::timed_out, 0};
    }
    if (timeout_ms >= 0 && queue.front().after_ms > timeout_ms) {
      queue.front().after_ms -= timeout_ms;
      clock += std::chrono::milliseconds(timeout_ms);
      return {Kind::timed_out, 0};
    }
    Chunk c = queue.front();
    queue.pop_front();
    clock += std::chrono::milliseconds(c.after_ms);
    if (c.kind != Kind::bytes) return {c.kind, 0};
    EXPECT_LE(c.bytes.size(), size);
    for (size_t i = 0; i < c.bytes.size(); ++i) into[i] = static_cast<uint8_t>(c.bytes[i]);
    return {Kind::bytes, c.bytes.size()};
  }
  void discard_input() override {
    log.push_back("discard");
    keyboard.clear();
  }
  TerminalSize size() override { return window; }
  Clock::time_point now() override { return clock; }
  void sleep(uint32_t microseconds) override {
    log.push_back("sleep " + std::to_string(microseconds));
    clock += std::chrono::microseconds(microseconds);
  }
};

// A terminal as the host machine has one: the PC screen over the ECMA-48
// terminal over the line.
struct Rig {
  // The members are built in the order declared below, line first, because each of the others is
  // given a reference to the one before. Building a Rig writes nothing yet, so a test can still
  // set the window and the answers afterwards.
  explicit Rig(AnsiTerminal::Options options = {}) : terminal(line, options), screen(terminal) {}
  RecordingLine line;
  AnsiTerminal terminal;
  PcScreen screen;

  // One teletype() call for each character, which is why the expected output has a separate write
  // for each one shown.
  void tty(const std::string& text) {
    for (char c : text) screen.teletype(static_cast<uint8_t>(c));
  }
};

// set_up may be null for the default line: 80 by 24, with the cursor reported in row 5, column 1.
// It runs before the first use of the screen, since the request goes out then and takes its answer
// from the line at that moment.
struct OutputCase {
  const char* name;
  std::function<void(Rig&)> set_up;  // the line's size and answer
  std::function<void(Rig&)> run;
  std::vector<std::string> writes;  // after the position request, one string a write
};

// Has an effect only before the first call that looks at the screen; the position is not asked
// again later.
void answer_at(Rig& r, const char* answer) { r.line.answer = answer; }

// Each case gets a fresh Rig, so no cursor, colour or shape carries over. The assertion guards
// front(), which is undefined on an empty vector; when it fails it leaves this function only, and
// the caller's loop goes on to the next case.
void check(const OutputCase& c, AnsiTerminal::Options options = {}) {
  SCOPED_TRACE(c.name);
  Rig r(options);
  if (c.set_up) c.set_up(r);
  c.run(r);
  ASSERT_FALSE(r.line.writes.empty());
  EXPECT_EQ(r.line.writes.front(), kRequests);
  EXPECT_EQ(r.line.drawn(), c.writes);
}

TEST(AnsiTerminalOutput, Teletype) {
  // What is drawn is gathered and goes out in one write when it must be
  // seen; more than one cell drawn, the cursor is hidden while they are.
  // clang-format off
  const OutputCase cases[] = {
      {"one character written alone, the colours set once", nullptr, [](Rig& r) { r.tty("A"); }, {"\x1b[0mA"}},
      {"several in one write, the cursor hidden meanwhile", nullptr, [](Rig& r) { r.tty("AB"); },
       {"\x1b[?25l\x1b[0mAB\x1b[?25h"}},
      {"carriage return and line feed only move the cursor", nullptr, [](Rig& r) { r.tty("ab\r\n"); },
       {"\x1b[?25l\x1b[0mab\x1b[6;1H\x1b[?25h"}},
      {"bell", nullptr, [](Rig& r) { r.tty("\a"); }, {"\a"}},
      {"backspace steps back one column", nullptr, [](Rig& r) { r.tty("a\b"); }, {"\x1b[0ma\b"}},
      {"backspace in column 1 writes nothing", nullptr, [](Rig& r) { r.tty("\b"); }, {}},
      {"a line feed at the bottom of the window scrolls it, margins set and reset in one write",
       [](Rig& r) { answer_at(r, "\x1b[23;4R"); }, [](Rig& r) { r.tty("\n"); },
       {"\x1b[?25l\x1b[0m\x1b[1;23r\x1b[23;1H\n\x1b[r\x1b[23;4H\x1b[?25h"}},
      {"from row R a line feed scrolls the window above it and goes to R-1",
       [](Rig& r) { answer_at(r, "\x1b[24;1R"); }, [](Rig& r) { r.tty("\nx"); },
       {"\x1b[?25l\x1b[0m\x1b[1;23r\x1b[23;1H\n\x1b[r\x1b[23;1Hx\x1b[?25h"}},
      {"after the last column the terminal's own wrap takes the next glyph on", [](Rig& r) { answer_at(r, "\x1b[5;80R"); },
       [](Rig& r) { r.tty("xy"); }, {"\x1b[?25l\x1b[0mxy\x1b[?25h"}},
      {"a window of one row is blanked", [](Rig& r) { r.line.window = {80, 2}; answer_at(r, "\x1b[1;1R"); },
       [](Rig& r) { r.tty("\n"); }, {"\x1b[?25l\x1b[0m\x1b[2K\x1b[?25h"}},
      {"the screen's size is the window's", [](Rig& r) { r.line.window = {40, 10}; answer_at(r, "\x1b[9;40R"); },
       [](Rig& r) { r.tty("z"); }, {"\x1b[?25l\x1b[0mz\x1b[1;9r\x1b[9;1H\n\x1b[r\x1b[9;1H\x1b[?25h"}},
      {"a size the host cannot tell is 80 by 24", [](Rig& r) { r.line.window = {}; answer_at(r, "\x1b[23;80R"); },
       [](Rig& r) { r.tty("z"); }, {"\x1b[?25l\x1b[0mz\x1b[1;23r\x1b[23;1H\n\x1b[r\x1b[23;1H\x1b[?25h"}},
      {"an answer off the screen is kept on it", [](Rig& r) { answer_at(r, "\x1b[99;99R"); },
       [](Rig& r) { r.tty("\r"); }, {"\x1b[24;1H"}},
      {"set_text_mode clears the screen and homes the cursor", nullptr,
       [](Rig& r) {
         r.screen.set_text_mode();
         r.tty("x");
       },
       {"\x1b[?25l\x1b[0m\x1b[H\x1b[2Jx\x1b[?25h"}},
  };
  // clang-format on
  for (const OutputCase& c : cases) {
    OutputCase shown = c;
    shown.run = [&c](Rig& r) {
      c.run(r);
      EXPECT_TRUE(r.line.drawn().empty()) << "gathered until it must be seen";
      r.screen.present();
    };
    check(shown);
  }
}

// The cursor's shape as the BIOS set it, shown at the next write.
void shape(Rig& r, CursorShape s) {
  r.screen.set_cursor_shape(s);
  r.screen.present();
}

// One key's echo as the line editor draws it: the cursor hidden, the
// cells drawn, the cursor placed and shown as the editor waits again.
void echo(Rig& r, uint16_t row, uint16_t column, const char* text, uint16_t cursor_column, uint16_t cursor_row = 0) {
  r.screen.set_cursor_shape(CursorShape::hidden);
  for (const char* p = text; *p; ++p) r.screen.write_char(row, column++, static_cast<uint8_t>(*p), 0x07);
  r.screen.set_cursor(cursor_row > 0 ? cursor_row : row, cursor_column);
  shape(r, CursorShape::underline);
}

// A row's last cell and the next row's first, drawn one after the other, go
// out with nothing between them: the terminal wraps on by itself, and takes
// the two rows for one line (a terminal that rewraps keeps them together).
TEST(AnsiTerminalOutput, TheNextRowsFirstCellFollowsTheLastColumnsByTheTerminalsWrap) {
  // clang-format off
  const OutputCase cases[] = {
      {"one after the other", nullptr,
       [](Rig& r) {
         r.screen.write_char(3, 80, 'a', 0x07);
         r.screen.write_char(4, 1, 'b', 0x07);
         r.screen.present();
       },
       {"\x1b[?25l\x1b[3;80H\x1b[0mab\x1b[5;1H\x1b[?25h"}},
      {"the cursor shown between: placed afresh", nullptr,
       [](Rig& r) {
         r.screen.write_char(3, 80, 'a', 0x07);
         r.screen.present();
         r.screen.write_char(4, 1, 'b', 0x07);
         r.screen.present();
       },
       {"\x1b[3;80H\x1b[0ma\x1b[5;1H", "\x1b[4;1Hb\x1b[5;1H"}},
      {"another cell between", nullptr,
       [](Rig& r) {
         r.screen.write_char(3, 80, 'a', 0x07);
         r.screen.write_char(7, 7, 'c', 0x07);
         r.screen.write_char(4, 1, 'b', 0x07);
         r.screen.present();
       },
       {"\x1b[?25l\x1b[3;80H\x1b[0ma\x1b[7;7Hc\x1b[4;1Hb\x1b[5;1H\x1b[?25h"}},
      {"the last row's last cell wraps to nothing", nullptr,
       [](Rig& r) {
         r.screen.write_char(24, 80, 'a', 0x07);
         r.screen.write_char(1, 1, 'b', 0x07);
         r.screen.present();
       },
       {"\x1b[?25l\x1b[24;80H\x1b[0ma\x1b[1;1Hb\x1b[5;1H\x1b[?25h"}},
  };
  // clang-format on
  for (const OutputCase& c : cases) check(c);
}

TEST(AnsiTerminalOutput, CursorShapes) {
  // clang-format off
  const OutputCase cases[] = {
      {"hidden", nullptr, [](Rig& r) { shape(r, CursorShape::hidden); }, {"\x1b[?25l"}},
      {"underline for overwrite", nullptr, [](Rig& r) { shape(r, CursorShape::underline); },
       {"\x1b[4 q\x1b[?25h"}},
      {"half block for insert", nullptr, [](Rig& r) { shape(r, CursorShape::half_block); },
       {"\x1b[2 q\x1b[?25h"}},
      {"back to the terminal's own after one of ours", nullptr,
       [](Rig& r) {
         shape(r, CursorShape::half_block);
         shape(r, CursorShape::startup);
       },
       {"\x1b[2 q\x1b[?25h", "\x1b[0 q\x1b[?25h"}},
      {"a shape never changed is left alone, only shown again", nullptr,
       [](Rig& r) {
         shape(r, CursorShape::hidden);
         shape(r, CursorShape::startup);
       },
       {"\x1b[?25l", "\x1b[?25h"}},
      {"the same shape again writes nothing", nullptr,
       [](Rig& r) {
         shape(r, CursorShape::underline);
         shape(r, CursorShape::underline);
         shape(r, CursorShape::startup);
         shape(r, CursorShape::startup);
       },
       {"\x1b[4 q\x1b[?25h", "\x1b[0 q\x1b[?25h"}},
      {"nothing written until it must be seen: hidden and shown again is nothing", nullptr,
       [](Rig& r) {
         r.screen.set_cursor_shape(CursorShape::hidden);
         r.screen.set_cursor_shape(CursorShape::startup);
         r.screen.present();
       },
       {}},
      {"shown where the cursor stands, with what was drawn", nullptr,
       [](Rig& r) {
         r.screen.write_char(2, 2, 'a', 0x07);
         r.screen.set_cursor(3, 7);
         shape(r, CursorShape::underline);
       },
       {"\x1b[2;2H\x1b[0ma\x1b[3;7H\x1b[4 q\x1b[?25h"}},
      {"hidden before what is drawn, the cursor placed after it", nullptr,
       [](Rig& r) {
         r.screen.write_char(2, 2, 'a', 0x07);
         shape(r, CursorShape::hidden);
       },
       {"\x1b[?25l\x1b[2;2H\x1b[0ma\x1b[5;1H"}},
      {"a character typed at the cursor: the character alone", nullptr,
       [](Rig& r) {
         echo(r, 5, 1, "a", 2);
         echo(r, 5, 2, "b", 3);
         echo(r, 5, 3, "c", 4);
       },
       {"\x1b[0ma\x1b[4 q\x1b[?25h", "b", "c"}},
      {"a redraw of several cells hides the cursor while it runs over them", nullptr,
       [](Rig& r) {
         echo(r, 5, 1, "a", 2);
         echo(r, 5, 1, "xa", 2);
       },
       {"\x1b[0ma\x1b[4 q\x1b[?25h", "\x1b[?25l\bxa\b\x1b[?25h"}},
      {"a character removed at the end: a blank and back, the cursor left shown", nullptr,
       [](Rig& r) {
         echo(r, 5, 1, "a", 2);
         echo(r, 5, 1, " ", 1);
       },
       {"\x1b[0ma\x1b[4 q\x1b[?25h", "\b \b"}},
      {"the cursor moved alone: only placed", nullptr,
       [](Rig& r) {
         echo(r, 5, 1, "a", 2);
         echo(r, 5, 1, "", 9);
       },
       {"\x1b[0ma\x1b[4 q\x1b[?25h", "\x1b[5;9H"}},
      {"a character typed into the last column: the next row's start placed", nullptr,
       [](Rig& r) { echo(r, 5, 80, "z", 1, 6); },
       {"\x1b[5;80H\x1b[0mz\x1b[6;1H\x1b[4 q\x1b[?25h"}},
  };
  // clang-format on
  for (const OutputCase& c : cases) check(c);
}

TEST(AnsiTerminalOutput, AttributesAsSgr) {
  const struct {
    uint8_t attribute;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0m"},        // the terminal's own colours
      {0x70, "\x1b[0;7m"},      // reverse
      {0x1F, "\x1b[0;97;44m"},  // bright white on blue
      {0x8C, "\x1b[0;5;91m"},   // blinking bright red
      {0x4E, "\x1b[0;93;41m"},  // yellow on red
      {0x00, "\x1b[0;30m"},     // black on black
      {0x17, "\x1b[0;44m"},     // grey on blue
      {0x02, "\x1b[0;32m"},     // green
      {0x61, "\x1b[0;34;43m"},  // blue on brown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sgr + 1);
    Rig r;
    r.screen.write_char(1, 1, 'a', c.attribute);
    r.screen.write_char(1, 2, 'b', c.attribute);
    EXPECT_TRUE(r.line.drawn().empty()) << "drawing waits until it must be seen";
    r.screen.key_waiting();
    EXPECT_TRUE(r.line.drawn().empty()) << "looking for a key shows nothing";
    r.screen.present();
    EXPECT_EQ(r.line.drawn(),
              std::vector<std::string>{std::string("\x1b[?25l\x1b[1;1H") + c.sgr + "ab\x1b[5;1H\x1b[?25h"});
  }
}

TEST(AnsiTerminalOutput, Cp437GlyphsInUtf8OrAscii) {
  const std::string bytes = std::string("\x01\xdb\x7f", 3) + std::string(1, '\0') + "A\xe1\xb0";
  const struct {
    bool utf8;
    std::string shown;
  } cases[] = {
      {true, "\xe2\x98\xba\xe2\x96\x88\xe2\x8c\x82 A\xc3\x9f\xe2\x96\x91"},
      {false, "??? A??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8 ? "UTF-8" : "ASCII");
    AnsiTerminal::Options options;
    options.utf8 = c.utf8;
    Rig r(options);
    for (size_t i = 0; i < bytes.size(); ++i)
      r.screen.write_char(1, static_cast<uint16_t>(i + 1), static_cast<uint8_t>(bytes[i]), 0x07);
    r.screen.wait(0);
    EXPECT_EQ(r.line.drawn(), std::vector<std::string>{"\x1b[?25l\x1b[1;1H\x1b[0m" + c.shown + "\x1b[5;1H\x1b[?25h"});
  }
}

TEST(AnsiTerminalOutput, ScrollUpOfAnyRows) {
  Rig r;
  r.screen.scroll_up(2, 5);
  r.screen.scroll_up(3, 3);
  r.screen.scroll_up(0, 40);
  r.screen.present();
  EXPECT_EQ(r.line.drawn(), std::vector<std::string>{"\x1b[?25l\x1b[0m\x1b[2;5r\x1b[5;1H\n\x1b[r\x1b[3;1H\x1b[2K"
                                                     "\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[5;1H\x1b[?25h"});
}

TEST(AnsiTerminalOutput, WithoutAnAnswerTheModeIsUnusableAndTheCursorPlacedAtItsFirstShowing) {
  Rig r;
  r.line.answer = "";
  EXPECT_FALSE(r.screen.video_state().text_mode);
  r.tty("x");
  r.screen.present();
  EXPECT_EQ(r.line.drawn(), (std::vector<std::string>{"\x1b[1;1H\x1b[0mx"}));
  // One wait for the answer, as long as the terminal is given.
  const std::vector<std::string> expected = {"write", "receive keyboard " + kAnswerTimeout, "write"};
  EXPECT_EQ(r.line.log, expected);
}

TEST(AnsiTerminalOutput, TheModesOfEachWriteForARestoreOnASignal) {
  Rig r;
  shape(r, CursorShape::hidden);
  r.screen.scroll_up(1, 23);
  r.screen.write_char(1, 1, 'a', 0x1F);
  shape(r, CursorShape::underline);
  r.screen.write_char(1, 1, 'a', 0x07);
  shape(r, CursorShape::half_block);
  r.terminal.finish();
  auto modes = [](const TerminalModes& m) {
    return std::string(m.margins ? "M" : "-") + (m.pen ? "P" : "-") + (m.shape ? "S" : "-") +
           (m.cursor_hidden ? "H" : "-");
  };
  std::vector<std::string> seen;
  for (size_t i = 0; i < r.line.writes.size(); ++i)
    seen.push_back(modes(r.line.underway[i]) + " " + modes(r.line.in_force[i]));
  // clang-format off
  const std::vector<std::string> expected = {
      "---- ----",  // the position request
      "---H ---H",  // hidden
      "MPSH -PS-",  // the scroll, colours and the underline shown: the margins and the hiding only on the way
      "-PS- --S-",  // back to 07h, the half block: the colours only on the way
      "--S- ----",  // all put back at the end
  };
  // clang-format on
  EXPECT_EQ(seen, expected);
}

TEST(AnsiTerminalOutput, FinishWritesWhatWasDrawnThenPutsTheTerminalBack) {
  // clang-format off
  const OutputCase cases[] = {
      {"nothing changed, nothing written", nullptr, [](Rig& r) {
         r.screen.video_state();
         r.terminal.finish();
       },
       {}},
      {"colours and an underline cursor", nullptr,
       [](Rig& r) {
         shape(r, CursorShape::underline);
         r.screen.write_char(1, 1, 'a', 0x4E);
         r.terminal.finish();
       },
       {"\x1b[4 q\x1b[?25h", "\x1b[1;1H\x1b[0;93;41ma\x1b[5;1H\x1b[0 q\x1b[?25h\x1b[0m"}},
      {"a shape set and not yet shown is never sent", nullptr,
       [](Rig& r) {
         r.screen.set_cursor_shape(CursorShape::underline);
         r.terminal.finish();
       },
       {}},
      {"a hidden cursor is shown", nullptr,
       [](Rig& r) {
         shape(r, CursorShape::hidden);
         r.tty("x");
         r.terminal.finish();
       },
       {"\x1b[?25l", "\x1b[0mx\x1b[?25h\r\n"}},
      {"a cursor inside a row goes on to the next for the shell's prompt", nullptr,
       [](Rig& r) {
         r.tty("ab");
         r.terminal.finish();
       },
       {"\x1b[?25l\x1b[0mab\x1b[?25h\r\n"}},
      {"in column 1 it stays", nullptr,
       [](Rig& r) {
         r.tty("ab\r\n");
         r.terminal.finish();
       },
       {"\x1b[?25l\x1b[0mab\x1b[6;1H\x1b[?25h"}},
      {"the line end after the colours are back", nullptr,
       [](Rig& r) {
         r.screen.write_char(3, 3, 'c', 0x1F);
         r.screen.set_cursor(3, 4);
         r.terminal.finish();
       },
       {"\x1b[3;3H\x1b[0;97;44mc\x1b[0m\r\n"}},
  };
  // clang-format on
  for (const OutputCase& c : cases) check(c);
}

// Where the terminal does not tell its shape, the user's cannot be put
// back: overwrite mode keeps it, and only the program's own change (the
// insert toggle) is undone, to the terminal's default.
TEST(AnsiTerminalOutput, TheShapeIsAskedWithThePositionAndTheEndPutsItBack) {
  const struct {
    const char* what;
    bool ask;
    std::string shape_answer;
    std::string request;
    std::string end;  // what puts the shape back after one of ours; empty: the shape is not known
  } cases[] = {
      {"no answer", true, "", kRequests, ""},
      {"a steady bar", true, "\x1bP1$r6 q\x1b\\", kRequests, "\x1b[6 q"},
      {"a blinking block", true, "\x1bP1$r1 q\x1b\\", kRequests, "\x1b[1 q"},
      {"the terminal's default", true, "\x1bP1$r0 q\x1b\\", kRequests, "\x1b[0 q"},
      {"the request unknown", true, "\x1bP0$r\x1b\\", kRequests, ""},
      {"a shape DECSCUSR does not have", true, "\x1bP1$r9 q\x1b\\", kRequests, ""},
      {"a malformed answer", true, "\x1bP1$r2q\x1b\\", kRequests, ""},
      {"not asked", false, "", "\x1b[6n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnsiTerminal::Options options;
    options.ask_shape = c.ask;
    Rig r(options);
    r.line.shape_answer = c.shape_answer;
    EXPECT_EQ(r.screen.video_state().cursor_row, 5);
    ASSERT_EQ(r.line.writes.size(), 1u);
    EXPECT_EQ(r.line.writes.front(), c.request);
    shape(r, CursorShape::underline);
    shape(r, CursorShape::startup);
    shape(r, CursorShape::half_block);
    shape(r, CursorShape::underline);
    r.terminal.finish();
    const bool known = !c.end.empty();
    // Where the terminal did not tell its shape, overwrite mode and the
    // start's shape leave the user's alone, and nothing is written for
    // them; insert mode's block is the program's own, and the default comes
    // back after it.
    const std::vector<std::string> expected =
        known ? std::vector<std::string>{"\x1b[4 q\x1b[?25h", c.end + "\x1b[?25h", "\x1b[2 q\x1b[?25h",
                                         "\x1b[4 q\x1b[?25h", c.end + "\x1b[?25h"}
              : std::vector<std::string>{"\x1b[2 q\x1b[?25h", "\x1b[0 q\x1b[?25h"};
    EXPECT_EQ(r.line.drawn(), expected);
    EXPECT_EQ(r.line.in_force.back().shape_found, 0) << "the end's own write needs no restore";
    EXPECT_FALSE(r.screen.key_waiting()) << "no part of an answer is a key";
    // Asked once, in the one wait for the position.
    EXPECT_EQ(r.line.log.at(1), "receive keyboard " + kAnswerTimeout);
  }
}

// While the program reads keys, the terminal sends their application forms
// (and, asked for, ESC before a key typed with Alt); every end puts that back.
TEST(AnsiTerminalOutput, TheKeysFormsAreAskedForWhileTheProgramReadsKeys) {
  for (bool keyboard : {true, false}) {
    SCOPED_TRACE(keyboard ? "keys read" : "no keys read");
    AnsiTerminal::Options options;
    options.keypad_transmit = true;
    options.meta_sends_escape = true;
    options.keyboard = keyboard;
    Rig r(options);
    r.tty("a");
    r.terminal.finish();
    ASSERT_GE(r.line.writes.size(), 2u);
    EXPECT_EQ(r.line.writes.front(), std::string(keyboard ? "\x1b[?1h\x1b=\x1b[?1036h" : "") + kRequests);
    EXPECT_EQ(r.line.in_force.front().keypad, keyboard);
    EXPECT_EQ(r.line.in_force.front().meta_escape, keyboard);
    // The echo gathered goes out with the end's restore, in one write.
    EXPECT_EQ(r.line.writes.back(), std::string("\x1b[0ma") + (keyboard ? "\x1b[?1l\x1b>\x1b[?1036l" : "") + "\r\n");
  }
}

TEST(AnsiTerminalOutput, TheAnswersComeAmongKeysTypedAhead) {
  Rig r;
  r.line.answer = "";
  r.line.keyboard = {{Kind::bytes, "a\x1bP1$r"}, {Kind::bytes, "3 q\x1b\\b\x1b[7;3R"}, {Kind::bytes, "\x1bPc"}};
  EXPECT_EQ(r.screen.video_state().cursor_row, 7);
  EXPECT_EQ(r.screen.read_key(), 0x1E61);
  EXPECT_EQ(r.screen.read_key(), 0x3062);
  EXPECT_EQ(r.screen.read_key(), 0x1900) << "after the answers, ESC P is Alt-P";
  EXPECT_EQ(r.screen.read_key(), 0x2E63);
  shape(r, CursorShape::underline);
  r.terminal.finish();
  EXPECT_EQ(r.line.writes.back(), "\x1b[3 q\x1b[?25h\r\n") << "the blinking underline, then on to the next row";
}

// With no screen there is no wait for a position either, and drawing, shape changes and finish()
// are dropped without a write.
TEST(AnsiTerminalOutput, NoScreenNothingWrittenAndNothingAsked) {
  AnsiTerminal::Options options;
  options.screen = false;
  Rig r(options);
  r.tty("hello\r\n");
  r.screen.set_cursor_shape(CursorShape::underline);
  r.terminal.finish();
  EXPECT_TRUE(r.line.writes.empty());
  EXPECT_FALSE(r.screen.video_state().text_mode);
}

TEST(TerminalRestoreSequence, PutsBackWhatIsSet) {
  const struct {
    TerminalModes modes;
    const char* bytes;
  } cases[] = {
      {{}, ""},
      {{true, false, false, false}, "\x1b[r"},
      {{false, true, false, false}, "\x1b[0m"},
      {{false, false, true, false}, "\x1b[0 q\x1b[?25h"},
      {{false, false, false, true}, "\x1b[?25h"},
      {{true, true, true, true}, "\x1b[r\x1b[0m\x1b[0 q\x1b[?25h"},
      {{false, false, true, false, 6}, "\x1b[6 q\x1b[?25h"},
      {{false, false, false, false, 3}, ""},
      {{false, false, false, false, 0, 25},
       "\x1b"
       "7\x1b[25;1H\x1b[2K\x1b"
       "8"},
      {{true, true, true, true, 255, 65535},
       "\x1b[r\x1b[0m\x1b"
       "7\x1b[65535;1H\x1b[2K\x1b"
       "8\x1b[255 q\x1b[?25h"},
      {{false, false, false, false, 0, 0, true, false}, "\x1b[?1l\x1b>"},
      {{false, false, false, false, 0, 0, false, true}, "\x1b[?1036l"},
      {{false, false, false, false, 0, 0, false, false, 7}, "\x1b[7;1H\r\n"},
      {{false, false, false, false, 0, 25, false, false, 7},
       "\x1b"
       "7\x1b[25;1H\x1b[2K\x1b"
       "8\x1b[7;1H\r\n"},
      {{true, true, true, true, 255, 65535, true, true, 65535},
       "\x1b[r\x1b[0m\x1b"
       "7\x1b[65535;1H\x1b[2K\x1b"
       "8\x1b[65535;1H\r\n\x1b[?1l\x1b>\x1b[?1036l\x1b[255 q\x1b[?25h"},
  };
  for (const auto& c : cases) {
    char out[terminal_restore_size];
    const size_t n = terminal_restore_sequence(c.modes, out);
    EXPECT_EQ(std::string(out, n), c.bytes);
  }
}

TEST(AnsiTerminalOutput, WhatIsDrawnOnTheLastRowIsToBeRemovedOnASignal) {
  Rig r;
  r.line.shape_answer = "\x1bP1$r5 q\x1b\\";
  r.screen.video_state();
  auto key_line = [&] {
    r.screen.present();
    return r.line.in_force.back().key_line_row;
  };
  r.screen.write_char(23, 1, '1', 0x07);
  EXPECT_EQ(key_line(), 0) << "row R - 1 is the text window's";
  r.screen.write_char(24, 1, '1', 0x07);
  r.screen.write_char(24, 9, '2', 0x07);
  EXPECT_EQ(key_line(), 24);
  EXPECT_EQ(r.line.in_force.back().shape_found, 5);
  r.screen.write_char(24, 1, ' ', 0x07);
  EXPECT_EQ(key_line(), 24);
  r.screen.write_char(24, 9, ' ', 0x07);
  EXPECT_EQ(key_line(), 0) << "blanked again: nothing to remove";
  r.screen.write_char(24, 80, 'x', 0x07);
  r.screen.scroll_up(1, 24);
  EXPECT_EQ(key_line(), 0) << "scrolled away";
}

TEST(AnsiTerminalInput, AChangeOfTheScreenEndsTheAwaitWithItsSizeNow) {
  Rig r;
  r.screen.set_cursor_shape(CursorShape::underline);
  r.screen.write_char(2, 1, 'w', 0x1F);
  r.line.keyboard = {{Kind::changed, ""}, {Kind::bytes, "a"}};
  r.line.window = {40, 10};
  EXPECT_TRUE(r.screen.await_key());
  const VideoState s = r.screen.video_state();
  EXPECT_EQ(s.columns, 40);
  EXPECT_EQ(s.rows, 10);
  EXPECT_EQ(s.cursor_row, 5) << "still on the screen";
  EXPECT_FALSE(r.screen.await_key()) << "once for each change; then the key";
  EXPECT_EQ(r.screen.read_key(), 0x1E61);
  // Nothing the terminal shows is taken as known: the cursor is placed and
  // its shape set again, even where they seem unchanged, and the pen too.
  EXPECT_EQ(r.line.writes.back(), "\x1b[5;1H\x1b[4 q\x1b[?25h");
  r.line.writes.clear();
  r.screen.set_cursor_shape(CursorShape::underline);
  r.screen.write_char(2, 2, 'v', 0x1F);
  r.screen.present();
  EXPECT_EQ(r.line.writes, (std::vector<std::string>{"\x1b[2;2H\x1b[0;97;44mv\x1b[5;1H"}));
  EXPECT_TRUE(r.line.in_force.back().shape) << "the end puts the shape back";
}

// Where the terminal may have moved what was drawn (others drew while the
// program was stopped; a terminal that rewraps its rows was resized), the
// cursor is asked for, and the line is to be drawn from there: after a
// continue at the start of a new row, after a rewrap where the cursor went.
TEST(AnsiTerminalInput, AfterAContinueOrARewrapTheCursorIsAskedFor) {
  using R = AnsiTerminal::Options::Rewraps;
  const struct {
    const char* what;
    Kind change;
    R rewraps;
    std::string answer;  // to the request after the change; empty: none
    ScreenMoved moved;
    ScreenPosition cursor;
    std::string written;    // with the change, before the cursor is placed
    uint16_t columns = 80;  // the width after the change
  } cases[] = {
      // clang-format off
      {"continued, at the start of a row", Kind::continued, R::no, "\x1b[9;1R", ScreenMoved::from_cursor, {9, 1}, "\x1b[6n"},
      {"continued, inside a row", Kind::continued, R::no, "\x1b[9;4R", ScreenMoved::from_cursor, {10, 1}, "\x1b[6n"},
      {"continued, on the last row", Kind::continued, R::no, "\x1b[24;5R", ScreenMoved::from_cursor, {23, 1}, "\x1b[6n"},
      {"continued, no answer", Kind::continued, R::no, "", ScreenMoved::from_cursor, {23, 1}, "\x1b[6n"},
      {"resized, rewrapped", Kind::changed, R::both_ways, "\x1b[7;3R", ScreenMoved::rewrapped, {7, 3}, "\x1b[6n"},
      {"resized, rewrapped, no answer", Kind::changed, R::both_ways, "", ScreenMoved::from_cursor, {23, 1}, "\x1b[6n"},
      {"resized narrower, split", Kind::changed, R::when_narrower, "\x1b[7;3R", ScreenMoved::rewrapped, {7, 3}, "\x1b[6n", 40},
      {"resized wider, rows kept and moved", Kind::changed, R::when_narrower, "\x1b[7;3R", ScreenMoved::shifted, {7, 3}, "\x1b[6n", 100},
      {"resized, rows kept", Kind::changed, R::no, "\x1b[7;3R", ScreenMoved::no, {5, 1}, ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnsiTerminal::Options options;
    options.rewraps = c.rewraps;
    options.keypad_transmit = true;
    Rig r(options);
    shape(r, CursorShape::underline);
    r.line.answer = c.answer;
    r.line.writes.clear();
    r.line.keyboard = {{c.change, ""}, {Kind::bytes, "a"}};
    r.line.window.columns = c.columns;
    EXPECT_TRUE(r.screen.await_key());
    const VideoState s = r.screen.video_state();
    EXPECT_EQ(s.moved, c.moved);
    EXPECT_EQ(s.cursor_row, c.cursor.row);
    EXPECT_EQ(s.cursor_column, c.cursor.column);
    EXPECT_FALSE(r.screen.await_key());
    r.screen.present();
    // The keys' forms asked for again (a stop put them back), the request,
    // and for a row below the last, the screen moved up past it; then the
    // cursor's form, which a stop put back too.
    const bool scrolls = c.moved == ScreenMoved::from_cursor && c.cursor.row == 23;
    std::string expected = "\x1b[?1h\x1b=" + c.written;
    if (c.written.empty()) {
      expected += "\x1b[5;1H";
    } else {
      expected += (scrolls ? "\x1b[0m\x1b[24;1H" + std::string(2, '\n') : "") + "\x1b[" + std::to_string(c.cursor.row) +
                  ";" + std::to_string(c.cursor.column) + "H";
      if (c.moved == ScreenMoved::rewrapped || c.moved == ScreenMoved::shifted) {
        expected = "\x1b[?1h\x1b=\x1b[6n";  // the cursor is there already
      }
    }
    expected += "\x1b[4 q\x1b[?25h";
    std::string all;
    for (const std::string& w : r.line.writes) all += w;
    EXPECT_EQ(all, expected);
  }
}

// read_key() has no way to report a change, so it keeps waiting for its key and remembers the
// change. The await after it then returns at once, without reading the line.
TEST(AnsiTerminalInput, ReadKeyWaitsOnThroughAChangeAndLeavesItToTheAwait) {
  Rig r;
  r.screen.video_state();
  r.line.keyboard = {{Kind::changed, ""}, {Kind::bytes, "a"}};
  r.line.window = {100, 30};
  EXPECT_EQ(r.screen.read_key(), 0x1E61);
  EXPECT_TRUE(r.screen.await_key());
  EXPECT_EQ(r.screen.video_state().columns, 100);
  r.line.keyboard = {{Kind::bytes, "b"}};
  EXPECT_FALSE(r.screen.await_key());
  EXPECT_EQ(r.screen.read_key(), 0x3062);
}

// The window is resized only after the position was found, yet 60 columns come out: the size is
// asked when the change is told, not when it arrives.
TEST(AnsiTerminalInput, AChangeWhileWaitingForThePositionIsKept) {
  Rig r;
  r.line.answer = "";
  r.line.keyboard = {{Kind::changed, ""}, {Kind::bytes, "\x1b[3;3R"}};
  EXPECT_EQ(r.screen.video_state().cursor_row, 3);
  r.line.window = {60, 20};
  EXPECT_TRUE(r.screen.await_key());
  EXPECT_EQ(r.screen.video_state().columns, 60);
}

// An interrupted read is no timeout. The wait goes on, and the half sequence 7; is completed by
// the 3R of the next chunk. The a before it and the b behind it are kept as keys in that order.
TEST(AnsiTerminalInput, KeysTypedBeforeTheAnswerStayKeys) {
  Rig r;
  r.line.answer = "";
  r.line.keyboard = {{Kind::bytes, "a\x1b[7;"}, {Kind::interrupted, ""}, {Kind::bytes, "3Rb"}};
  const VideoState s = r.screen.video_state();
  EXPECT_TRUE(s.text_mode);
  EXPECT_EQ(s.cursor_row, 7);
  EXPECT_EQ(s.cursor_column, 3);
  EXPECT_TRUE(r.screen.key_waiting());
  EXPECT_EQ(r.screen.read_key(), 0x1E61);
  EXPECT_EQ(r.screen.read_key(), 0x3062);
  EXPECT_FALSE(r.screen.key_waiting());
}

TEST(AnsiTerminalInput, AnAnswerApartFromTheKeysTakesNothingTypedThere) {
  AnsiTerminal::Options options;
  options.keyboard = false;
  options.answers = Answers::apart;
  Rig r(options);
  r.line.answer_on = Input::answers;
  r.line.answer = "x\x1b[4;2R";
  EXPECT_EQ(r.screen.video_state().cursor_row, 4);
  EXPECT_FALSE(r.screen.key_waiting());
  EXPECT_EQ(r.screen.read_key(), 0x0000) << "no keyboard: Ctrl-Break";
  const std::vector<std::string> expected = {"write", "receive answers " + kAnswerTimeout};
  EXPECT_EQ(r.line.log, expected);
}

TEST(AnsiTerminalInput, AnAnswerUnderWayWhenTheTimeIsUpIsWaitedForAsASequenceIs) {
  const int wait = static_cast<int>(AnsiTerminal::answer_timeout.count());
  const struct {
    const char* what;
    std::deque<Chunk> keyboard;
    bool answered;
  } cases[] = {
      {"its rest within the delay of a sequence",
       {{Kind::bytes, "\x1b[5;", wait - 10}, {Kind::bytes, "1Ra", 30}},
       true},
      {"the whole answer just past the time", {{Kind::bytes, "\x1b[5;1R", wait + 10}, {Kind::bytes, "a"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.line.answer = "";
    r.line.keyboard = c.keyboard;
    const VideoState v = r.screen.video_state();
    EXPECT_EQ(v.text_mode, c.answered);
    EXPECT_EQ(v.cursor_row, c.answered ? 5 : 1);
    EXPECT_EQ(r.screen.read_key(), 0x1E61) << "no part of the answer is a key";
  }
}

TEST(AnsiTerminalInput, AnAnswerPastTheWaitIsNoKey) {
  Rig r;
  r.line.answer = "";
  EXPECT_FALSE(r.screen.video_state().text_mode);
  r.line.keyboard = {{Kind::bytes, "\x1bP1$r2 q\x1b\\\x1b[5;1R"}, {Kind::bytes, "a"}};
  EXPECT_EQ(r.screen.read_key(), 0x1E61);
}

// Neither a write nor a wait: without a way back for the answer the request is pointless, and the
// mode is reported unusable at once.
TEST(AnsiTerminalInput, NoAnswerToBeHadNoRequest) {
  AnsiTerminal::Options options;
  options.answers = Answers::none;
  Rig r(options);
  EXPECT_FALSE(r.screen.video_state().text_mode);
  EXPECT_TRUE(r.line.writes.empty());
}

// The first look finds ESC at time 0. At 20 ms it may still begin a sequence; at 20 + 30 = 50 ms
// the delay is over and it becomes the key, scan code 01h with 1Bh.
TEST(AnsiTerminalInput, ALoneEscIsTheEscKeyOnceTheDelayHasPassed) {
  Rig r;
  r.line.keyboard = {{Kind::bytes, "\x1b"}};
  EXPECT_FALSE(r.screen.key_waiting()) << "more of a sequence may come";
  r.line.clock += std::chrono::milliseconds(20);
  EXPECT_FALSE(r.screen.key_waiting());
  r.line.clock += std::chrono::milliseconds(30);
  EXPECT_TRUE(r.screen.key_waiting());
  EXPECT_EQ(r.screen.read_key(), 0x011B);
}

// Of the 50 ms delay 20 have passed when read_key() is called, so it waits the 30 left. For the
// next key nothing is half read and it waits without limit (-1); once ESC [ is in, the limit is
// the full 50 again. Left has no character, so its low byte is 0.
TEST(AnsiTerminalInput, ReadKeyWaitsForTheRestOfASequenceOnlyAsLongAsTheDelay) {
  Rig r;
  r.line.keyboard = {{Kind::bytes, "\x1b"}};
  EXPECT_FALSE(r.screen.key_waiting());
  r.line.clock += std::chrono::milliseconds(20);
  EXPECT_EQ(r.screen.read_key(), 0x011B);
  r.line.keyboard = {{Kind::bytes, "\x1b["}, {Kind::bytes, "D"}};
  EXPECT_EQ(r.screen.read_key(), 0x4B00) << "Left, its bytes in two reads";
  const std::vector<std::string> expected = {"receive keyboard 0", "receive keyboard 30", "receive keyboard -1",
                                             "receive keyboard 50"};
  EXPECT_EQ(r.line.log, expected);
}

// A key is reported as waiting so that a program which polls before it reads gets to the
// Ctrl-Break instead of polling for ever. It is not used up: later reads give it again.
TEST(AnsiTerminalInput, AHungUpTerminalHasCtrlBreakWaiting) {
  Rig r;
  r.line.keyboard = {{Kind::gone, ""}};
  EXPECT_TRUE(r.screen.key_waiting());
  EXPECT_EQ(r.screen.read_key(), 0x0000);
  EXPECT_EQ(r.screen.read_char(), 0x00);
  EXPECT_EQ(r.screen.read_char(), 0x00);
  EXPECT_EQ(r.line.log.size(), 1u) << "a terminal gone is not read again";
}

// The first look takes a and b off the line and decodes them, while c is still unread. Both places
// must be emptied, or one of the keys would turn up at the next look.
TEST(AnsiTerminalInput, DiscardDropsKeysDecodedAndTyped) {
  Rig r;
  r.line.keyboard = {{Kind::bytes, "ab"}, {Kind::bytes, "c"}};
  EXPECT_TRUE(r.screen.key_waiting());
  r.screen.discard_typed_keys();
  EXPECT_FALSE(r.screen.key_waiting());
  EXPECT_EQ(r.line.log, (std::vector<std::string>{"receive keyboard 0", "discard", "receive keyboard 0"}));
}

// F1 is 3B00h. The zero character is given first and the scan code kept for the next call, which
// takes nothing from the line; q has a character and comes in one.
TEST(AnsiTerminalInput, ReadCharGivesAnExtendedKeyInTwo) {
  Rig r;
  r.line.keyboard = {{Kind::bytes, "\x1bOP"}, {Kind::bytes, "q"}};
  EXPECT_EQ(r.screen.read_char(), 0x00);
  EXPECT_EQ(r.screen.read_char(), 0x3B);  // F1
  EXPECT_EQ(r.screen.read_char(), 'q');
}

// The order matters: slept first, the drawing would appear only after the pause it was meant to be
// seen in.
TEST(AnsiTerminalInput, WaitShowsWhatWasDrawnThenSleeps) {
  Rig r;
  r.screen.write_char(2, 1, 'w', 0x07);
  r.screen.wait(200000);
  EXPECT_EQ(r.line.log.back(), "sleep 200000");
  EXPECT_EQ(r.line.log[r.line.log.size() - 2], "write");
  EXPECT_EQ(r.line.drawn(), std::vector<std::string>{"\x1b[2;1H\x1b[0mw\x1b[5;1H"});
}

}  // namespace
}  // namespace glimro::platform
