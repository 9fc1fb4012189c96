/*
 * Checks PcScreen by putting a recording host under it: a test sets what the host will report,
 * calls the screen, then compares the host's log with the calls expected. Keys and size changes
 * flow the other way, from queues filled before the screen asks for them. The log is plain
 * strings, so the wording and spacing built in the host's methods are part of the expectations.
 * The screen's first look at the host adds two entries, "find" and "found", ahead of whatever
 * caused it, and tests that compare the whole log count on them.
 */
#include "platform/pc_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace glimro::platform {
namespace {

// Row first, then column, as in "5,80"; the log and the expectations both use this form.
std::string at(ScreenPosition p) { return std::to_string(p.row) + "," + std::to_string(p.column); }

// A host that records what it was asked, one line a call, and answers keys
// from a queue.
class RecordingHost final : public ScreenHost {
 public:
  // Set this before the screen's first use: the screen asks once and from then on answers from its
  // own state.
  VideoState found;
  std::vector<std::string> calls;
  std::deque<KeyCode> keys;
  // What await_key answers next: the screen's size after a change, or
  // nothing (a key is waiting).
  std::deque<std::optional<ScreenSize>> changes;

  // The calls named name, in order.
  std::vector<std::string> only(const std::string& name) const {
    std::vector<std::string> out;
    // Matches by prefix, since rfind from position 0 can succeed only at the start. A name that
    // begins another gathers both, as "wait" would also take "waiting".
    for (const std::string& c : calls)
      if (c.rfind(name, 0) == 0) out.push_back(c);
    return out;
  }

  VideoState find_screen() override {
    calls.push_back("find");
    return found;
  }
  void cursor_found(ScreenPosition p) override { calls.push_back("found " + at(p)); }
  void place_cursor(ScreenPosition p) override { calls.push_back("place " + at(p)); }
  void set_cursor_shape(CursorShape shape) override { calls.push_back("shape " + std::to_string(int(shape))); }
  void clear_screen() override { calls.push_back("clear"); }
  void write_cell(ScreenPosition p, uint8_t ch, uint8_t attribute) override {
    // Room for a space, two hex digits and the terminator: 07h becomes " 07".
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", attribute);
    // The byte goes in as one raw character, so a zero byte ends up inside the string and an
    // expectation for it needs an explicit length.
    calls.push_back("cell " + at(p) + " " + static_cast<char>(ch) + hex);
  }
  void scroll_up(uint16_t top, uint16_t bottom) override {
    calls.push_back("scroll " + std::to_string(top) + "-" + std::to_string(bottom));
  }
  void beep() override { calls.push_back("beep"); }
  void present() override { calls.push_back("present"); }
  bool key_waiting() override {
    calls.push_back("waiting");
    return !keys.empty();
  }
  KeyCode read_key() override {
    calls.push_back("read");
    // The queue must hold a key here, as front() on an empty deque is undefined; a test queues at
    // least as many keys as the screen will read.
    const KeyCode k = keys.front();
    keys.pop_front();
    return k;
  }
  std::optional<ScreenSize> await_key() override {
    calls.push_back("await");
    // An empty queue answers the same as a queued nullopt: no change, a key is waiting.
    if (changes.empty()) return std::nullopt;
    const std::optional<ScreenSize> c = changes.front();
    changes.pop_front();
    return c;
  }
  void discard_typed_keys() override {
    calls.push_back("discard");
    keys.clear();
  }
  void wait(uint32_t microseconds) override { calls.push_back("wait " + std::to_string(microseconds)); }
};

// Mind the order: the size is given width first, the cursor row first. The mode stays a text mode
// by default.
VideoState found_at(uint16_t columns, uint16_t rows, uint16_t row, uint16_t column) {
  VideoState s;
  s.columns = columns;
  s.rows = rows;
  s.cursor_row = row;
  s.cursor_column = column;
  return s;
}

// Goes through video_state(), so on a screen not yet used it causes the first look and its log
// entries.
ScreenPosition cursor_of(PcScreen& screen) {
  const VideoState s = screen.video_state();
  return {s.cursor_row, s.cursor_column};
}

// The cursor is found at start, text is fed in byte by byte, and the cursor must finish at end. In
// the case names R is the number of rows.
struct TeletypeCase {
  const char* name;
  uint16_t columns, rows;
  ScreenPosition start;
  std::string text;
  ScreenPosition end;
  std::vector<std::string> drawn;  // the cells and scrolls, in order
  int beeps = 0;
};

TEST(PcScreenTeletype, MovesDrawsAndScrollsTheTextWindow) {
  // The window is rows 1 to R-1, but never less than one row. From row 25 of 25, A is drawn at
  // 25,1; the line feed scrolls 1-24 and lands on 24,2, where B goes; the return and second line
  // feed scroll again and C goes to 24,1, leaving the cursor at 24,2. Strings holding a zero byte
  // carry their lengths, 4 and 13, because a plain literal would stop at the zero.
  const TeletypeCase cases[] = {
      {"characters advance", 80, 25, {5, 1}, "AB", {5, 3}, {"cell 5,1 A 07", "cell 5,2 B 07"}},
      {"carriage return goes to column 1", 80, 25, {5, 10}, "\r", {5, 1}, {}},
      {"line feed keeps the column", 80, 25, {5, 10}, "\n", {6, 10}, {}},
      {"backspace moves back one", 80, 25, {5, 10}, "\b", {5, 9}, {}},
      {"backspace stops at column 1", 80, 25, {5, 1}, "\b\b", {5, 1}, {}},
      {"bell beeps where it stands", 80, 25, {5, 3}, "\a", {5, 3}, {}, 1},
      {"the last column wraps", 80, 25, {5, 80}, "XY", {6, 2}, {"cell 5,80 X 07", "cell 6,1 Y 07"}},
      {"a wrap on row R-1 scrolls rows 1 to R-1", 80, 25, {24, 80}, "X", {24, 1}, {"cell 24,80 X 07", "scroll 1-24"}},
      {"a line feed on row R-1 scrolls rows 1 to R-1", 80, 25, {24, 7}, "\n", {24, 7}, {"scroll 1-24"}},
      {"from row R a line feed scrolls once and goes to R-1",
       80,
       25,
       {25, 1},
       "A\nB\r\nC",
       {24, 2},
       {"cell 25,1 A 07", "scroll 1-24", "cell 24,2 B 07", "scroll 1-24", "cell 24,1 C 07"}},
      {"40 columns", 40, 25, {1, 40}, "x", {2, 1}, {"cell 1,40 x 07"}},
      {"43 rows", 80, 43, {42, 1}, "\n", {42, 1}, {"scroll 1-42"}},
      {"a screen of one row scrolls that row", 10, 1, {1, 10}, "z", {1, 1}, {"cell 1,10 z 07", "scroll 1-1"}},
      {"a screen of two rows has a window of one", 10, 2, {2, 4}, "\n", {1, 4}, {"scroll 1-1"}},
      {"every byte but the four is drawn",
       80,
       25,
       {1, 1},
       std::string("\0\x1b\t\xdb", 4),
       {1, 5},
       {std::string("cell 1,1 \0 07", 13), "cell 1,2 \x1b 07", "cell 1,3 \t 07", "cell 1,4 \xdb 07"}},
  };
  for (const TeletypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.found = found_at(c.columns, c.rows, c.start.row, c.start.column);
    PcScreen screen(host);
    for (char ch : c.text) screen.teletype(static_cast<uint8_t>(ch));
    std::vector<std::string> drawn;
    // Cells and scrolls are gathered in one pass, because two calls of only() would lose their
    // order relative to each other.
    for (const std::string& call : host.calls)
      if (call.rfind("cell", 0) == 0 || call.rfind("scroll", 0) == 0) drawn.push_back(call);
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(int(host.only("beep").size()), c.beeps);
    EXPECT_EQ(cursor_of(screen), c.end);
  }
}

// The whole log is compared, so a present() anywhere would fail. The cursor is placed after each
// byte, even after the bell, which leaves it at 5,2.
TEST(PcScreenTeletype, DrawsTheCharacterWithTheCursorAfterItAndLeavesTheShowingToTheNextWait) {
  RecordingHost host;
  host.found = found_at(80, 25, 5, 1);
  PcScreen screen(host);
  screen.teletype('A');
  screen.teletype('\a');
  screen.wait(10);
  const std::vector<std::string> expected = {"find", "found 5,1", "cell 5,1 A 07", "place 5,2",
                                             "beep", "place 5,2", "wait 10"};
  EXPECT_EQ(host.calls, expected);
}

TEST(PcScreenStart, TheScreenIsLookedAtOnceAtItsFirstUseAndTheCursorKeptOnIt) {
  // Row and column are each brought into range on their own: 40,100 on a screen of 25 rows and 80
  // columns becomes 25,80, and 0,0 becomes 1,1.
  const struct {
    VideoState found;
    ScreenPosition cursor;
  } cases[] = {
      {found_at(80, 25, 5, 1), {5, 1}},
      {found_at(80, 25, 40, 100), {25, 80}},
      {found_at(80, 25, 0, 0), {1, 1}},
      {found_at(40, 50, 50, 40), {50, 40}},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    host.found = c.found;
    PcScreen screen(host);
    EXPECT_FALSE(screen.key_waiting());  // the keyboard needs no look at the screen
    EXPECT_EQ(host.calls, std::vector<std::string>{"waiting"});
    EXPECT_EQ(cursor_of(screen), c.cursor);
    // Asked a second time so that the count of "find" below shows the first answer was kept.
    EXPECT_EQ(cursor_of(screen), c.cursor);
    EXPECT_EQ(host.only("find").size(), 1u);
    // The host is told the corrected position, not the one it reported.
    EXPECT_EQ(host.only("found"), std::vector<std::string>{"found " + at(c.cursor)});
    EXPECT_TRUE(host.only("place").empty()) << "the cursor found is not moved";
  }
}

TEST(PcScreenStart, AnUnusableModeIsReportedAndSettingOneClearsAndHomes) {
  RecordingHost host;
  // 24 rows, unlike VideoState's default of 25, so that falling back to the default size when the
  // mode is set would show.
  host.found = found_at(80, 24, 9, 3);
  host.found.text_mode = false;
  PcScreen screen(host);
  EXPECT_FALSE(screen.video_state().text_mode);
  screen.set_text_mode();
  const VideoState s = screen.video_state();
  EXPECT_TRUE(s.text_mode);
  EXPECT_EQ(s.rows, 24);
  EXPECT_EQ(cursor_of(screen), (ScreenPosition{1, 1}));
  // There is no second "find": setting the mode keeps the size already known, clears, then homes
  // the cursor.
  const std::vector<std::string> expected = {"find", "found 9,3", "clear", "place 1,1"};
  EXPECT_EQ(host.calls, expected);
}

TEST(PcScreenCursor, PlacedOnTheScreenAtItsNearestEdge) {
  // 65535 is the largest value the 16-bit arguments hold; it must stop at the edge like 26,81
  // rather than wrap round.
  const struct {
    uint16_t row, column;
    ScreenPosition placed;
  } cases[] = {
      {3, 7, {3, 7}}, {25, 80, {25, 80}}, {0, 0, {1, 1}}, {26, 81, {25, 80}}, {3, 0, {3, 1}}, {65535, 65535, {25, 80}},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    host.found = found_at(80, 25, 1, 1);
    PcScreen screen(host);
    screen.set_cursor(c.row, c.column);
    EXPECT_EQ(host.only("place"), std::vector<std::string>{"place " + at(c.placed)}) << c.row << "," << c.column;
    EXPECT_EQ(cursor_of(screen), c.placed);
  }
}

// Unlike the cursor, a character off the screen is dropped, not moved to the edge; the first four
// writes each break one bound. A scroll of 0-30 is cut to 1-25, 5-3 holds no rows and is dropped,
// and 7-7 is a valid single row. No "place" appears, since none of these calls moves the cursor.
TEST(PcScreenDrawing, NothingOffTheScreenAndScrollsKeptOnIt) {
  RecordingHost host;
  host.found = found_at(80, 25, 1, 1);
  PcScreen screen(host);
  screen.write_char(0, 1, 'a', 0x07);
  screen.write_char(1, 0, 'b', 0x07);
  screen.write_char(26, 1, 'c', 0x07);
  screen.write_char(1, 81, 'd', 0x07);
  screen.write_char(25, 80, 'e', 0x1F);
  screen.scroll_up(0, 30);
  screen.scroll_up(5, 3);
  screen.scroll_up(7, 7);
  const std::vector<std::string> expected = {"find", "found 1,1", "cell 25,80 e 1F", "scroll 1-25", "scroll 7-7"};
  EXPECT_EQ(host.calls, expected);
}

TEST(PcScreenKeys, ReadCharGivesAnExtendedKeyAsZeroThenItsScanCode) {
  RecordingHost host;
  host.keys = {0x4B00, 0x1E61, 0x0000, 0x1C0D};  // Left, a, Ctrl-Break, Enter
  PcScreen screen(host);
  std::vector<int> chars;
  // Six reads use up four keys: a key whose low byte is zero takes two, so 4B00h gives 00h then
  // 4Bh, and Ctrl-Break gives 00h twice.
  for (int i = 0; i < 6; ++i) chars.push_back(screen.read_char());
  EXPECT_EQ(chars, (std::vector<int>{0x00, 0x4B, 0x61, 0x00, 0x00, 0x0D}));
  EXPECT_EQ(host.only("read").size(), 4u);
}

TEST(PcScreenKeys, DiscardDropsTheScanCodeStillToCome) {
  RecordingHost host;
  host.keys = {0x4800, 0x1E61};  // Up, a
  PcScreen screen(host);
  EXPECT_EQ(screen.read_char(), 0x00);
  // The first read left 48h pending in the screen, where clearing the host's queue can't reach it.
  // Were it kept, the next read would give 48h instead of 62h.
  screen.discard_typed_keys();
  EXPECT_EQ(host.only("discard").size(), 1u);
  host.keys = {0x3062};  // b, typed after the flush
  EXPECT_EQ(screen.read_char(), 0x62);
}

// The key code comes through whole, not split as read_char() does, and the log has no "find": none
// of these calls looks at the screen.
TEST(PcScreenKeys, KeysAndWaitsAreTheHosts) {
  RecordingHost host;
  host.keys = {0x011B};
  PcScreen screen(host);
  EXPECT_TRUE(screen.key_waiting());
  EXPECT_EQ(screen.read_key(), 0x011B);
  EXPECT_FALSE(screen.key_waiting());
  screen.wait(1500);
  const std::vector<std::string> expected = {"waiting", "read", "waiting", "wait 1500"};
  EXPECT_EQ(host.calls, expected);
}

// The cursor moves only as far as the new size forces it: 20,70 stays on 100 by 30 but becomes
// 6,40 on 40 by 6. A size of zero counts as one row and one column.
TEST(PcScreenKeys, AChangeOfTheScreenWhileAwaitingAKeyIsItsNewSizeWithTheCursorKeptOnIt) {
  const struct {
    const char* what;
    std::optional<ScreenSize> change;
    bool changed;
    uint16_t columns, rows;
    ScreenPosition cursor;
    std::vector<std::string> calls;  // after the first look
  } cases[] = {
      {"a key is waiting", std::nullopt, false, 80, 25, {20, 70}, {"await"}},
      {"larger", ScreenSize{100, 30}, true, 100, 30, {20, 70}, {"await", "place 20,70"}},
      {"smaller", ScreenSize{40, 6}, true, 40, 6, {6, 40}, {"await", "place 6,40"}},
      {"none at all", ScreenSize{0, 0}, true, 1, 1, {1, 1}, {"await", "place 1,1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    host.found = found_at(80, 25, 20, 70);
    host.changes = {c.change};
    PcScreen screen(host);
    EXPECT_EQ(screen.await_key(), c.changed);
    const VideoState s = screen.video_state();
    EXPECT_EQ(s.columns, c.columns);
    EXPECT_EQ(s.rows, c.rows);
    EXPECT_EQ(cursor_of(screen), c.cursor);
    // Skips "find" and "found 20,70", which the first look logs before "await".
    EXPECT_EQ(std::vector<std::string>(host.calls.begin() + 2, host.calls.end()), c.calls);
    // The teletype wraps and scrolls at the new size.
    host.calls.clear();
    // From the bottom right corner one character both wraps and scrolls: 30 rows give "scroll
    // 1-29", 6 give "scroll 1-5", and a single row gives "scroll 1-1".
    screen.set_cursor(c.rows, c.columns);
    screen.teletype('x');
    EXPECT_EQ(host.only("scroll"), std::vector<std::string>{"scroll 1-" + std::to_string(c.rows > 1 ? c.rows - 1 : 1)});
  }
}

}  // namespace
}  // namespace glimro::platform
