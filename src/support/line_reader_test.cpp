#include "support/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/memory_machine.h"
#include "support/failure.h"

namespace glimro::support {
namespace {

using platform::CursorShape;
using platform::KeyCode;
using testing::MemoryMachine;

constexpr KeyCode enter = 0x1C0D, ins = 0x5200;

// A line reader with the console pieces it works with.
struct Reader {
  Reader(MemoryMachine& m, ConsoleFlags f)
      : flags(f),
        screen(m.bios()),
        echo(screen),
        output(m.dos()),
        reader(m.dos(), m.bios(), flags, screen, echo, output) {}
  // The line, or "!eof" and "!break" for the two ways out.
  std::string line() {
    try {
      return reader.read_line();
    } catch (const StepFailure& f) {
      return f.failure == Failure::input_past_end_of_file ? "!eof" : "!other";
    } catch (const BreakKey&) {
      return "!break";
    }
  }

  ConsoleFlags flags;
  Screen screen;
  LineEcho echo;
  RedirectedOutput output;
  LineReader reader;
};

// Both standard handles redirected: bytes in, the line out, nothing on the
// screen; what the console gathered is written before the first byte is
// read, and the beep after it.
TEST(LineReaderRedirected, BytesAsKeys) {
  struct Row {
    const char* what;
    std::string input;
    std::string line;
    std::string out;  // standard output, "? " gathered before
  };
  // clang-format off
  const Row rows[] = {
      {"a word", "word\r", "word", "? "},
      {"only up to the first CR", "one\rtwo\r", "one", "? "},
      {"a beep key", "\x07x\r", "x", "? \x07"},
      {"the end before a CR", "abc", "!eof", "? "},
      {"the break byte", "ab\x03", "!break", "? "},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryMachine m;
    m.stdin_bytes() = row.input;
    Reader r(m, {false, false});
    r.output.write("? ");
    EXPECT_EQ(r.line(), row.line);
    EXPECT_EQ(m.stdout_bytes(), row.out);
    EXPECT_FALSE(r.screen.used());
  }
}

// From the keyboard: keys typed ahead go in in groups of 16, a group that
// would pass 255 characters refused whole with one beep.
TEST(LineReaderKeyboard, TypedAheadKeysGoInInGroups) {
  struct Row {
    size_t typed;
    size_t entered;
    int bells;
  };
  const Row rows[] = {{20, 20, 0}, {255, 255, 0}, {260, 244, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    MemoryMachine m;
    m.input_is_console = m.output_is_console = true;
    for (size_t i = 0; i < row.typed; ++i) m.bios().keys.push_back('w');
    m.bios().keys.push_back(enter);
    Reader r(m, {true, true});
    EXPECT_EQ(r.line(), std::string(row.entered, 'w'));
    EXPECT_EQ(m.bios().bells, row.bells);
  }
}

// The cursor shows only while the reader waits for a key, in the shape of
// the mode; with standard output redirected, what the console gathered is
// out before the wait.
TEST(LineReaderKeyboard, TheCursorWhileItWaitsAndTheOutputBeforeIt) {
  MemoryMachine m;
  m.bios().later_keys = {'a', ins, 'b', enter};
  Reader r(m, {true, false});
  r.output.write("? ");
  std::vector<std::string> out_at_waits;
  m.bios().awaiting = [&](const testing::MemoryBios&) { out_at_waits.push_back(m.stdout_bytes()); };
  EXPECT_EQ(r.line(), "ab");
  const std::vector<CursorShape> shapes = {CursorShape::hidden,    CursorShape::underline,  CursorShape::hidden,
                                           CursorShape::underline, CursorShape::hidden,     CursorShape::half_block,
                                           CursorShape::hidden,    CursorShape::half_block, CursorShape::hidden};
  EXPECT_EQ(m.bios().shapes_shown, shapes);
  EXPECT_EQ(out_at_waits, std::vector<std::string>(4, "? "));
  EXPECT_EQ(m.bios().text(1), "ab") << "the echo alone, where the cursor stood";
}

}  // namespace
}  // namespace glimro::support
