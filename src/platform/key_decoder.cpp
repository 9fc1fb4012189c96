#include "platform/key_decoder.h"

#include <array>
#include <vector>

#include "platform/cp437.h"

namespace glimro::platform {

namespace {

// Scan codes of the US keyboard for the printable characters 20h-7Eh: the
// key that types each, shifted or not.
constexpr std::array<uint8_t, 95> kScanOfCharacter = {
    // SP    !     "     #     $     %     &     '     (     )     *     +     ,     -     .     /
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    // 0     1     2     3     4     5     6     7     8     9     :     ;     <     =     >     ?
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    // @     A     B     C     D     E     F     G     H     I     J     K     L     M     N     O
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    // P     Q     R     S     T     U     V     W     X     Y     Z     [     \     ]     ^     _
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    // `     a     b     c     d     e     f     g     h     i     j     k     l     m     n     o
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    // p     q     r     s     t     u     v     w     x     y     z     {     |     }     ~
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};

// The control bytes as the PC's Ctrl keys: Ctrl with a letter gives the
// letter's scan code and the control character; a few have keys of their
// own (Tab, Enter, Esc) or sit on the top row (Ctrl-2, Ctrl-6, Ctrl--).
constexpr std::array<KeyCode, 32> kControlKeys = {
    0x0300, 0x1E01, 0x3002, 0x2E03, 0x2004, 0x1205, 0x2106, 0x2207,  // ^@ ^A-^G
    0x2308, 0x0F09, 0x240A, 0x250B, 0x260C, 0x1C0D, 0x310E, 0x180F,  // ^H Tab ^J ^K ^L Enter ^N ^O
    0x1910, 0x1011, 0x1312, 0x1F13, 0x1414, 0x1615, 0x2F16, 0x1117,  // ^P-^W
    0x2D18, 0x1519, 0x2C1A, 0x011B, 0x2B1C, 0x1B1D, 0x071E, 0x0C1F,  // ^X ^Y ^Z Esc ^\ ^] ^^ ^_
};

// Keys sent as escape sequences, with the BIOS code of the key alone and
// with Shift, Ctrl or Alt held (0: the PC has no code for it).
struct SequenceKey {
  char introducer;  // '[' ESC [ (CSI), 'O' ESC O (SS3), 'L' ESC [ [ (Linux console)
  uint8_t number;   // first parameter of ESC [ n ~; 0 for the others
  char final;
  KeyCode plain, shift, ctrl, alt;
};

constexpr SequenceKey kSequenceKeys[] = {
    // cursor keys, normal and application mode
    {'[', 0, 'A', 0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {'[', 0, 'B', 0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {'[', 0, 'C', 0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {'[', 0, 'D', 0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {'[', 0, 'H', 0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {'[', 0, 'F', 0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {'O', 0, 'A', 0x4800, 0x4800, 0x8D00, 0x9800},
    {'O', 0, 'B', 0x5000, 0x5000, 0x9100, 0xA000},
    {'O', 0, 'C', 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {'O', 0, 'D', 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {'O', 0, 'H', 0x4700, 0x4700, 0x7700, 0x9700},
    {'O', 0, 'F', 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {'[', 0, 'Z', 0x0F00, 0x0F00, 0x9400, 0xA500},  // Shift-Tab (Ctrl-Tab, Alt-Tab)
    // the editing keys, VT220 style
    {'[', 1, '~', 0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {'[', 2, '~', 0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {'[', 3, '~', 0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {'[', 4, '~', 0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {'[', 5, '~', 0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {'[', 6, '~', 0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {'[', 7, '~', 0x4700, 0x4700, 0x7700, 0x9700},  // Home (rxvt)
    {'[', 8, '~', 0x4F00, 0x4F00, 0x7500, 0x9F00},  // End (rxvt)
    // function keys
    {'O', 0, 'P', 0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {'O', 0, 'Q', 0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {'O', 0, 'R', 0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {'O', 0, 'S', 0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {'[', 0, 'P', 0x3B00, 0x5400, 0x5E00, 0x6800},  // F1-F4 with a modifier: ESC [ 1 ; m P
    {'[', 0, 'Q', 0x3C00, 0x5500, 0x5F00, 0x6900},
    {'[', 0, 'R', 0x3D00, 0x5600, 0x6000, 0x6A00},
    {'[', 0, 'S', 0x3E00, 0x5700, 0x6100, 0x6B00},
    {'[', 11, '~', 0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {'[', 12, '~', 0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {'[', 13, '~', 0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {'[', 14, '~', 0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {'[', 15, '~', 0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {'[', 17, '~', 0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {'[', 18, '~', 0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {'[', 19, '~', 0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {'[', 20, '~', 0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {'[', 21, '~', 0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {'[', 23, '~', 0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {'[', 24, '~', 0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    {'L', 0, 'A', 0x3B00, 0x5400, 0x5E00, 0x6800},   // F1-F5 on the Linux console
    {'L', 0, 'B', 0x3C00, 0x5500, 0x5F00, 0x6900},
    {'L', 0, 'C', 0x3D00, 0x5600, 0x6000, 0x6A00},
    {'L', 0, 'D', 0x3E00, 0x5700, 0x6100, 0x6B00},
    {'L', 0, 'E', 0x3F00, 0x5800, 0x6200, 0x6C00},
};

// Alt with a key of the top row gives codes of their own (Alt-1 78h ...
// Alt-= 83h); these are the scan codes of 1 ... = (02h ... 0Dh).
constexpr uint8_t kFirstTopRowScan = 0x02;
constexpr uint8_t kLastTopRowScan = 0x0D;
constexpr uint8_t kAltTopRowBase = 0x78;

constexpr KeyCode kEsc = 0x011B;
constexpr KeyCode kBackspace = 0x0E08;
constexpr KeyCode kCtrlBackspace = 0x0E7F;  // what the PC's Ctrl-Backspace gives
constexpr KeyCode kEnter = 0x1C0D;
constexpr KeyCode kTab = 0x0F09;

// Parameters and intermediates beyond this are not from a key.
constexpr size_t kLongestSequence = 16;

// A parameter of a control sequence; -1 where it was left out.
std::vector<int> split_parameters(const std::string& text, bool& ok) {
  std::vector<int> values;
  int value = -1;
  for (char c : text) {
    if (c == ';') {
      values.push_back(value);
      value = -1;
    } else if (c >= '0' && c <= '9') {
      // No key has a parameter this long; the value stops growing so it
      // cannot overflow, and the sequence is dropped whole.
      if (value > 9999) {
        ok = false;
        continue;
      }
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) ok = false;
    } else {
      ok = false;  // sub-parameters and private markers are not keys
    }
  }
  if (!text.empty()) values.push_back(value);
  return values;
}

}  // namespace

namespace {

// The key a byte gives outside any sequence; 0 when it gives none.
KeyCode plain_key(uint8_t byte, uint8_t erase) {
  if (byte == erase) return kBackspace;
  if (byte < 0x20) return kControlKeys[byte];
  if (byte < 0x7F) return static_cast<KeyCode>(kScanOfCharacter[byte - 0x20] << 8 | byte);
  if (byte == 0x7F) return kCtrlBackspace;
  return 0;
}

// The key with Alt held, as ESC before it says (a terminal's "meta sends
// escape"). The PC gives Alt precedence over Ctrl and Shift, so ESC ! is
// Alt-1 and ESC Ctrl-A is Alt-A.
KeyCode alt_key(KeyCode key) {
  const uint8_t scan = static_cast<uint8_t>(key >> 8);
  const uint8_t ch = static_cast<uint8_t>(key & 0xFF);
  if (key == kEnter || key == kBackspace || key == kCtrlBackspace) return static_cast<KeyCode>(scan << 8);
  if (key == kTab) return 0xA500;
  if (ch == ' ' || ch == 0x00 || ch == 0x1B || (ch >= 0x1C && ch <= 0x1F)) return 0;
  if (scan >= kFirstTopRowScan && scan <= kLastTopRowScan)
    return static_cast<KeyCode>((kAltTopRowBase + scan - kFirstTopRowScan) << 8);
  return static_cast<KeyCode>(scan << 8);
}

// Modifier parameter m of xterm's sequences: m - 1 holds Shift (1), Alt (2),
// Ctrl (4), Meta (8). The PC's BIOS checks Alt first, then Ctrl, then Shift.
KeyCode with_modifier(const SequenceKey& key, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & (2 | 8)) return key.alt;
  if (bits & 4) return key.ctrl;
  if (bits & 1) return key.shift;
  return key.plain;
}

}  // namespace

void KeyDecoder::feed(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) feed(b);
}

void KeyDecoder::feed(uint8_t byte) {
  switch (state_) {
    case State::ground: ground(byte); break;
    case State::escape: escape(byte); break;
    case State::csi:
    case State::linux_function:
    case State::ss3: sequence(byte); break;
    case State::utf8: utf8(byte); break;
  }
}

void KeyDecoder::ground(uint8_t byte) {
  if (byte == 0x1B) {
    state_ = State::escape;
    return;
  }
  if (byte >= 0x80 && byte != options_.erase) {
    if (!options_.utf8) return;
    // Lead bytes of 2-, 3- and 4-byte characters; others cannot start one.
    if (byte >= 0xC2 && byte <= 0xDF) {
      code_point_ = byte & 0x1F;
      continuation_bytes_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      code_point_ = byte & 0x0F;
      continuation_bytes_ = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      code_point_ = byte & 0x07;
      continuation_bytes_ = 3;
    } else {
      return;
    }
    state_ = State::utf8;
    return;
  }
  if (KeyCode key = plain_key(byte, options_.erase)) push(key);
}

void KeyDecoder::utf8(uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    // Cut short: the partial character is dropped, the byte stands alone.
    state_ = State::ground;
    ground(byte);
    return;
  }
  code_point_ = code_point_ << 6 | (byte & 0x3F);
  if (--continuation_bytes_ > 0) return;
  state_ = State::ground;
  if (auto b = cp437_from_unicode(code_point_)) push(*b);
}

void KeyDecoder::start_sequence(State state) {
  state_ = state;
  parameters_.clear();
  intermediates_.clear();
  malformed_ = false;
}

void KeyDecoder::escape(uint8_t byte) {
  if (byte == '[') {
    start_sequence(State::csi);
    return;
  }
  if (byte == 'O') {
    start_sequence(State::ss3);
    return;
  }
  if (byte == 0x1B) {
    // ESC ESC: the first was the Esc key; the second may start a sequence.
    push(kEsc);
    return;
  }
  state_ = State::ground;
  if (byte >= 0x80) {
    push(kEsc);
    ground(byte);
    return;
  }
  if (KeyCode key = alt_key(plain_key(byte, options_.erase))) push(key);
}

void KeyDecoder::sequence(uint8_t byte) {
  if (byte == 0x1B) {
    start_sequence(State::escape);  // a new sequence cuts this one off
    return;
  }
  if (byte >= 0x80) {
    state_ = State::ground;
    ground(byte);
    return;
  }
  if (byte < 0x20 || byte == 0x7F) {
    // A control byte inside a sequence acts on its own and the sequence
    // goes on, as ECMA-48 has it.
    if (KeyCode key = plain_key(byte, options_.erase)) push(key);
    return;
  }
  if (state_ == State::linux_function) {
    if (byte >= 0x40) {
      state_ = State::ground;
      finish_sequence('L', byte);
    } else {
      malformed_ = true;
    }
    return;
  }
  if (state_ == State::csi && byte == '[' && parameters_.empty() && intermediates_.empty()) {
    state_ = State::linux_function;
    return;
  }
  if (byte >= 0x40) {
    const char introducer = state_ == State::csi ? '[' : 'O';
    state_ = State::ground;
    finish_sequence(introducer, byte);
    return;
  }
  if (parameters_.size() + intermediates_.size() >= kLongestSequence) malformed_ = true;
  if (byte >= 0x30) {
    if (!intermediates_.empty()) malformed_ = true;  // parameters come first
    if (!malformed_) parameters_ += static_cast<char>(byte);
  } else if (!malformed_) {
    intermediates_ += static_cast<char>(byte);
  }
}

void KeyDecoder::finish_sequence(char introducer, uint8_t final) {
  if (malformed_) return;
  bool ok = true;
  const std::vector<int> params = split_parameters(parameters_, ok);
  if (!ok) return;

  if (introducer == '[' && final == 'R' && report_expected_ && intermediates_.empty() &&
      params.size() == 2 && params[0] > 0 && params[1] > 0) {
    report_ = CursorReport{static_cast<uint16_t>(params[0]), static_cast<uint16_t>(params[1])};
    report_expected_ = false;
    return;
  }
  if (!intermediates_.empty() || params.size() > 2) return;

  int number = 0;
  int modifier = 1;
  if (final == '~') {
    if (params.empty() || params[0] < 0) return;
    number = params[0];
    if (params.size() == 2) modifier = params[1];
  } else if (params.size() == 1 && introducer == 'O') {
    modifier = params[0];  // ESC O m P: older xterms
  } else if (!params.empty()) {
    if (params[0] > 1) return;  // ESC [ 1 ; m A, not a count or a report
    if (params.size() == 2) modifier = params[1];
  }
  for (const SequenceKey& key : kSequenceKeys) {
    if (key.introducer == introducer && key.final == static_cast<char>(final) && key.number == number) {
      if (KeyCode code = with_modifier(key, modifier)) push(code);
      return;
    }
  }
  // Unknown: dropped whole.
}

void KeyDecoder::time_out() {
  switch (state_) {
    case State::escape:
      push(kEsc);
      break;
    case State::csi:
    case State::ss3:
      // ESC [ or ESC O and nothing after it: Alt with [ or O.
      if (parameters_.empty() && intermediates_.empty())
        push(alt_key(plain_key(state_ == State::csi ? '[' : 'O', options_.erase)));
      break;
    case State::linux_function:
    case State::utf8:
    case State::ground:
      break;
  }
  state_ = State::ground;
}

KeyCode KeyDecoder::next_key() {
  const KeyCode key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::clear() {
  keys_.clear();
  state_ = State::ground;
  parameters_.clear();
  intermediates_.clear();
  malformed_ = false;
  continuation_bytes_ = 0;
}

std::optional<CursorReport> KeyDecoder::take_cursor_report() {
  auto r = report_;
  report_.reset();
  return r;
}

}  // namespace glimro::platform
