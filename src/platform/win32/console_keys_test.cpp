// The Windows console's key mapping, and its agreement with the terminal's
// key decoder: a key gives the PC the same code whichever host it came
// through.
#include "platform/win32/console_keys.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/key_decoder.h"

namespace glimro::platform {
namespace {

// The console's key events as the PC's keyboard BIOS queued the same keys:
// scan code in the high byte, character in the low byte.
TEST(ConsoleKeys, MapToBiosKeyCodes) {
  namespace k = key_state;
  // Left Ctrl stands for Ctrl in most rows, and the Ctrl-Right row sets the right one, so both
  // bits have to lead to the Ctrl codes.
  constexpr uint32_t ctrl = k::left_ctrl;
  // Alt differs from AltGr only by the bits beside it. Right Alt alone on Q gives 0x1000, the scan
  // code with no character, while right Alt together with Ctrl and the character @ gives 0x1040, a
  // typed character.
  constexpr uint32_t alt = k::left_alt;
  // The type has a name because the loop under the table spells it out.
  struct Case {
    const char* name;
    // The fields in order are the virtual key, the scan code, the UTF-16 character, the key state
    // bits and whether the key went down. A scan code of 0 means the event brought none, and the
    // mapping then has to find it from the virtual key: 'A' with 0 still gives 0x1E61. The state
    // bits can decide between two keys: Enter is 0x1C0D, and with the enhanced bit 0xE00D.
    ConsoleKey key;
    // Empty when the event queues no key, as for a key going up or Shift alone. The one release
    // that does give a key is Alt's own when it carries a character: é is 82h in code page 437 and
    // no scan code goes with it, hence 0x0082.
    std::optional<KeyCode> code;
  } cases[] = {
      {"a", {'A', 0x1E, u'a', 0, true}, 0x1E61},
      {"shifted A", {'A', 0x1E, u'A', k::shift, true}, 0x1E41},
      {"a without a scan code", {'A', 0, u'a', 0, true}, 0x1E61},
      {"a blank", {VK_SPACE, 0x39, u' ', 0, true}, 0x3920},
      {"a going up", {'A', 0x1E, u'a', 0, false}, std::nullopt},
      {"Shift alone", {VK_SHIFT, 0x2A, 0, k::shift, true}, std::nullopt},
      {"Enter", {VK_RETURN, 0x1C, u'\r', 0, true}, 0x1C0D},
      {"Esc", {VK_ESCAPE, 0x01, 0x1B, 0, true}, 0x011B},
      {"Backspace", {VK_BACK, 0x0E, 0x08, 0, true}, 0x0E08},
      {"Tab", {VK_TAB, 0x0F, u'\t', 0, true}, 0x0F09},
      {"Shift-Tab", {VK_TAB, 0x0F, 0, k::shift, true}, 0x0F00},
      {"Left", {VK_LEFT, 0x4B, 0, k::enhanced, true}, 0x4B00},
      {"Ctrl-Left", {VK_LEFT, 0x4B, 0, ctrl | k::enhanced, true}, 0x7300},
      {"Ctrl-Right", {VK_RIGHT, 0x4D, 0, k::right_ctrl | k::enhanced, true}, 0x7400},
      {"Del", {VK_DELETE, 0x53, 0, k::enhanced, true}, 0x5300},
      {"Ins", {VK_INSERT, 0x52, 0, 0, true}, 0x5200},
      {"Home", {VK_HOME, 0x47, 0, 0, true}, 0x4700},
      {"Ctrl-End", {VK_END, 0x4F, 0, ctrl, true}, 0x7500},
      {"F1", {VK_F1, 0x3B, 0, 0, true}, 0x3B00},
      {"Shift-F1", {VK_F1, 0x3B, 0, k::shift, true}, 0x5400},
      {"Alt-F12", {VK_F12, 0x58, 0, alt, true}, 0x8C00},
      {"Alt-X", {'X', 0x2D, u'x', alt, true}, 0x2D00},
      {"Alt-Q without a scan code", {'Q', 0, u'q', k::right_alt, true}, 0x1000},
      {"Alt-1", {'1', 0x02, u'1', alt, true}, 0x7800},
      {"Alt-=", {VK_OEM_PLUS, 0x0D, u'=', alt, true}, 0x8300},
      {"Ctrl-C", {'C', 0x2E, 0x03, ctrl, true}, 0x2E03},
      {"Ctrl-U without a character", {'U', 0x16, 0, ctrl, true}, 0x1615},
      {"Ctrl-2", {'2', 0x03, 0, ctrl, true}, 0x0300},
      {"Ctrl-]", {VK_OEM_6, 0x1B, 0x1D, ctrl, true}, 0x1B1D},
      {"AltGr types its character", {'Q', 0x10, u'@', k::right_alt | ctrl, true}, 0x1040},
      {"e acute, CP437 82h", {'E', 0x12, u'\u00E9', 0, true}, 0x1282},
      {"a character the PC lacks", {'E', 0x12, u'\u20AC', 0, true}, std::nullopt},
      {"Alt and the number pad", {VK_MENU, 0x38, u'\u00E9', 0, false}, 0x0082},
      {"Ctrl-Break comes as a signal", {VK_CANCEL, 0x46, 0, ctrl, true}, std::nullopt},
      {"pad 7", {VK_NUMPAD7, 0x47, u'7', 0, true}, 0x4737},
      {"pad 7 without a scan code", {VK_NUMPAD7, 0, u'7', 0, true}, 0x4737},
      {"pad 0", {VK_NUMPAD0, 0x52, u'0', 0, true}, 0x5230},
      {"Ctrl with pad 4 is Ctrl-Left", {VK_NUMPAD4, 0x4B, 0, ctrl, true}, 0x7300},
      {"Alt with a pad digit composes a character", {VK_NUMPAD1, 0x4F, 0, alt, true}, std::nullopt},
      {"pad point", {VK_DECIMAL, 0x53, u'.', 0, true}, 0x532E},
      {"pad point of a layout with a decimal comma", {VK_DECIMAL, 0x53, u',', 0, true}, 0x532C},
      {"Ctrl with the pad point", {VK_DECIMAL, 0x53, 0, ctrl, true}, 0x9300},
      {"pad *", {VK_MULTIPLY, 0x37, u'*', 0, true}, 0x372A},
      {"pad -", {VK_SUBTRACT, 0x4A, u'-', 0, true}, 0x4A2D},
      {"pad +", {VK_ADD, 0x4E, u'+', 0, true}, 0x4E2B},
      {"pad / is the grey key", {VK_DIVIDE, 0x35, u'/', k::enhanced, true}, 0xE02F},
      {"Alt with pad /", {VK_DIVIDE, 0x35, 0, alt | k::enhanced, true}, 0xA400},
      {"pad Enter is the grey key", {VK_RETURN, 0x1C, u'\r', k::enhanced, true}, 0xE00D},
      {"Ctrl with pad Enter", {VK_RETURN, 0x1C, u'\n', ctrl | k::enhanced, true}, 0xE00A},
      {"Ctrl-Enter", {VK_RETURN, 0x1C, u'\n', ctrl, true}, 0x1C0A},
  };
  // Compares optional with optional, so a row that expects nothing fails on any code, and a row
  // that expects a code fails on none. EXPECT lets the remaining rows run after a failure.
  for (const Case& c : cases) EXPECT_EQ(bios_key(c.key), c.code) << c.name;
}

// The keys of the terminal's decoder from these bytes, once the lone-Esc
// delay has passed.
std::vector<KeyCode> terminal_keys(const std::string& bytes) {
  // A new decoder for each call, so that no unfinished sequence of one row can run into the next.
  KeyDecoder decoder;
  // The length comes from the string and not from a terminator, so the single NUL byte of the
  // Ctrl-2 row is fed as well.
  decoder.feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // ESC by itself is also the beginning of sequences such as "\x1b[1;5D", so the bytes alone
  // cannot settle it. This has to come after the feed and before the keys are taken out.
  decoder.time_out();
  // Takes out every key and not just the first, so the caller can see when one sequence fell apart
  // into several.
  std::vector<KeyCode> keys;
  while (decoder.has_key()) keys.push_back(decoder.next_key());
  return keys;
}

// The same key with the same modifiers, as a terminal sends it and as the
// console reports it: the two hosts read the modifiers in ways of their own
// (xterm's modifier parameter, ESC for Alt; the console's key state, AltGr).
TEST(ConsoleKeys, GiveWhatTheTerminalsKeysGive) {
  namespace k = key_state;
  // The terminal's bytes do not say which Ctrl or Alt was held. The Ctrl-Home and Alt-F12 rows
  // therefore use the right-hand keys and must still match.
  constexpr uint32_t ctrl = k::left_ctrl;
  constexpr uint32_t alt = k::left_alt;
  const struct {
    const char* name;
    // A std::string, since the Ctrl-2 row is one NUL byte, which a plain C string would lose. In
    // the Alt-1 row the literal is split because a hex escape takes in every hex digit after it,
    // and "\x1b1" would be a single escape. xterm's modifier parameter is 1 plus Shift 1, Alt 2
    // and Ctrl 4, so 5 is Ctrl and 6 is Ctrl-Shift.
    std::string terminal;
    // Each row here must be an event that gives a key, because an empty answer fails the test.
    ConsoleKey console;
  } cases[] = {
      {"Ctrl-Left", "\x1b[1;5D", {VK_LEFT, 0x4B, 0, ctrl | k::enhanced, true}},
      {"Ctrl-Home", "\x1b[1;5H", {VK_HOME, 0x47, 0, k::right_ctrl, true}},
      {"Alt-Up", "\x1b[1;3A", {VK_UP, 0x48, 0, alt | k::enhanced, true}},
      {"Ins", "\x1b[2~", {VK_INSERT, 0x52, 0, k::enhanced, true}},
      {"Alt-Del", "\x1b[3;3~", {VK_DELETE, 0x53, 0, alt | k::enhanced, true}},
      {"Ctrl-PgDn", "\x1b[6;5~", {VK_NEXT, 0x51, 0, ctrl, true}},
      {"Shift-Tab", "\x1b[Z", {VK_TAB, 0x0F, 0, k::shift, true}},
      {"Alt-F4", "\x1b[1;3S", {VK_F4, 0x3E, 0, alt, true}},
      {"Shift-F5", "\x1b[15;2~", {VK_F5, 0x3F, 0, k::shift, true}},
      {"Ctrl-F10", "\x1b[21;5~", {VK_F10, 0x44, 0, ctrl, true}},
      {"Alt-F12", "\x1b[24;3~", {VK_F12, 0x58, 0, k::right_alt, true}},
      {"Ctrl-Shift-F1 is Ctrl-F1", "\x1b[1;6P", {VK_F1, 0x3B, 0, ctrl | k::shift, true}},
      {"Esc", "\x1b", {VK_ESCAPE, 0x01, 0x1B, 0, true}},
      {"Enter", "\r", {VK_RETURN, 0x1C, u'\r', 0, true}},
      {"Alt-Enter", "\x1b\r", {VK_RETURN, 0x1C, u'\r', alt, true}},
      {"Backspace", "\x7f", {VK_BACK, 0x0E, 0x08, 0, true}},
      {"Alt-Backspace", "\x1b\x7f", {VK_BACK, 0x0E, 0x08, alt, true}},
      {"a without a scan code", "a", {'A', 0, u'a', 0, true}},
      {"Ctrl-C without a scan code", "\x03", {'C', 0, 0x03, ctrl, true}},
      {"Ctrl-U without a character", "\x15", {'U', 0, 0, ctrl, true}},
      {"Ctrl-2", std::string(1, '\0'), {'2', 0x03, 0, ctrl, true}},
      {"Alt-X", "\x1bx", {'X', 0, u'x', alt, true}},
      {"Alt-1",
       "\x1b"
       "1",
       {'1', 0x02, u'1', alt, true}},
      {"Alt-minus", "\x1b-", {VK_OEM_MINUS, 0x0C, u'-', alt, true}},
      {"Alt-=", "\x1b=", {VK_OEM_PLUS, 0x0D, u'=', alt, true}},
      {"e acute without a scan code", "\xc3\xa9", {0, 0, u'\u00E9', 0, true}},
      {"rxvt's Ctrl-Left", "\x1bOd", {VK_LEFT, 0x4B, 0, ctrl | k::enhanced, true}},
      {"rxvt's Ctrl-End", "\x1b[8^", {VK_END, 0x4F, 0, ctrl | k::enhanced, true}},
      {"rxvt's Ctrl-Shift-PgUp", "\x1b[5@", {VK_PRIOR, 0x49, 0, ctrl | k::shift, true}},
      {"rxvt's Shift-F11", "\x1b[23$", {VK_F11, 0x57, 0, k::shift, true}},
      {"pad 7", "\x1bOw", {VK_NUMPAD7, 0x47, u'7', 0, true}},
      {"pad point", "\x1bOn", {VK_DECIMAL, 0x53, u'.', 0, true}},
      {"Ctrl with pad 8", "\x1bO5x", {VK_NUMPAD8, 0x48, 0, ctrl, true}},
      {"Ctrl with pad 5", "\x1bO5u", {VK_NUMPAD5, 0x4C, 0, ctrl, true}},
      {"pad *", "\x1bOj", {VK_MULTIPLY, 0x37, u'*', 0, true}},
      {"Alt with pad *", "\x1bO3j", {VK_MULTIPLY, 0x37, 0, alt, true}},
      {"pad -", "\x1bOm", {VK_SUBTRACT, 0x4A, u'-', 0, true}},
      {"Ctrl with pad -", "\x1bO5m", {VK_SUBTRACT, 0x4A, 0, ctrl, true}},
      {"pad +", "\x1bOk", {VK_ADD, 0x4E, u'+', 0, true}},
      {"pad /", "\x1bOo", {VK_DIVIDE, 0x35, u'/', k::enhanced, true}},
      {"Ctrl with pad /", "\x1bO5o", {VK_DIVIDE, 0x35, 0, ctrl | k::enhanced, true}},
      {"pad Enter", "\x1bOM", {VK_RETURN, 0x1C, u'\r', k::enhanced, true}},
      {"Alt with pad Enter", "\x1bO3M", {VK_RETURN, 0x1C, u'\r', alt | k::enhanced, true}},
  };
  for (const auto& c : cases) {
    // The assertions below do not name the row themselves; the trace adds its name to any failure
    // until this turn of the loop ends.
    SCOPED_TRACE(c.name);
    const std::vector<KeyCode> terminal = terminal_keys(c.terminal);
    const std::optional<KeyCode> console = bios_key(c.console);
    // Guards terminal[0] below, and also catches a sequence read as Esc followed by loose
    // characters. A failed ASSERT leaves the whole test, so the later rows are not run.
    ASSERT_EQ(terminal.size(), 1u);
    // Has to come before the dereference below, which is undefined for an empty optional.
    ASSERT_TRUE(console.has_value());
    // Checks agreement only. Codes that both tables cover are fixed by the first test, such as
    // 0x7300 for Ctrl-Left.
    EXPECT_EQ(*console, terminal[0]) << std::hex << *console << " from the console, " << terminal[0]
                                     << " from the terminal";
  }
}

}  // namespace
}  // namespace glimro::platform
