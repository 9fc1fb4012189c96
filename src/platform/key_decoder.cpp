#include "platform/key_decoder.h"

#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace glimro::platform {

namespace {

// Keys sent as escape sequences: the key each stands for, and the modifiers
// its sequence holds by itself (ESC [ Z is Tab with Shift held). A modifier
// parameter (ESC [ 1 ; 5 D) adds to those.
struct SequenceKey {
  char introducer;  // '[' ESC [ (CSI), 'O' ESC O (SS3), 'L' ESC [ [ (Linux console)
  uint8_t number;   // the key's number, the first parameter of ESC [ n ~; 0 where there is none
  char final;       // a byte 20h-2Fh here ends the sequence where ECMA-48 has it go on
  Key key;
  Held held = Held::none;
  bool bare = false;  // only without parameters: ESC [ P, never ESC [ 1 ; 2 P
};

constexpr Held kCtrlShift = Held::ctrl | Held::shift;

// clang-format off
constexpr SequenceKey kSequenceKeys[] = {
    // cursor keys, normal and application mode
    {'[', 0, 'A', Key::up},
    {'[', 0, 'B', Key::down},
    {'[', 0, 'C', Key::right},
    {'[', 0, 'D', Key::left},
    {'[', 0, 'H', Key::home},
    {'[', 0, 'F', Key::end},
    {'O', 0, 'A', Key::up},
    {'O', 0, 'B', Key::down},
    {'O', 0, 'C', Key::right},
    {'O', 0, 'D', Key::left},
    {'O', 0, 'H', Key::home},
    {'O', 0, 'F', Key::end},
    {'[', 0, 'Z', Key::tab, Held::shift},  // Shift-Tab
    // rxvt's cursor keys with Shift (lower-case finals) and with Ctrl (SS3,
    // lower-case finals)
    {'[', 0, 'a', Key::up, Held::shift},
    {'[', 0, 'b', Key::down, Held::shift},
    {'[', 0, 'c', Key::right, Held::shift},
    {'[', 0, 'd', Key::left, Held::shift},
    {'O', 0, 'a', Key::up, Held::ctrl},
    {'O', 0, 'b', Key::down, Held::ctrl},
    {'O', 0, 'c', Key::right, Held::ctrl},
    {'O', 0, 'd', Key::left, Held::ctrl},
    // the editing and function keys, VT220 style: ESC [ n ~, with xterm's
    // modifier parameter ESC [ n ; m ~; 7 and 8 are rxvt's Home and End
    {'[', 1, '~', Key::home},      {'[', 2, '~', Key::ins},
    {'[', 3, '~', Key::del},       {'[', 4, '~', Key::end},
    {'[', 5, '~', Key::page_up},   {'[', 6, '~', Key::page_down},
    {'[', 7, '~', Key::home},      {'[', 8, '~', Key::end},
    {'[', 11, '~', Key::f1},       {'[', 12, '~', Key::f2},
    {'[', 13, '~', Key::f3},       {'[', 14, '~', Key::f4},
    {'[', 15, '~', Key::f5},       {'[', 17, '~', Key::f6},
    {'[', 18, '~', Key::f7},       {'[', 19, '~', Key::f8},
    {'[', 20, '~', Key::f9},       {'[', 21, '~', Key::f10},
    {'[', 23, '~', Key::f11},      {'[', 24, '~', Key::f12},
    // rxvt's Shift-F3 to Shift-F10 are the VT220's F13 to F20 (its Shift-F1
    // and Shift-F2 send what F11 and F12 send)
    {'[', 25, '~', Key::f3, Held::shift},      {'[', 26, '~', Key::f4, Held::shift},
    {'[', 28, '~', Key::f5, Held::shift},      {'[', 29, '~', Key::f6, Held::shift},
    {'[', 31, '~', Key::f7, Held::shift},      {'[', 32, '~', Key::f8, Held::shift},
    {'[', 33, '~', Key::f9, Held::shift},      {'[', 34, '~', Key::f10, Held::shift},
    // rxvt says Shift, Ctrl and both with the final byte of the same keys
    // instead: ESC [ n $, ESC [ n ^, ESC [ n @
    {'[', 1, '$', Key::home, Held::shift},      {'[', 2, '$', Key::ins, Held::shift},
    {'[', 3, '$', Key::del, Held::shift},       {'[', 4, '$', Key::end, Held::shift},
    {'[', 5, '$', Key::page_up, Held::shift},   {'[', 6, '$', Key::page_down, Held::shift},
    {'[', 7, '$', Key::home, Held::shift},      {'[', 8, '$', Key::end, Held::shift},
    {'[', 11, '$', Key::f1, Held::shift},       {'[', 12, '$', Key::f2, Held::shift},
    {'[', 13, '$', Key::f3, Held::shift},       {'[', 14, '$', Key::f4, Held::shift},
    {'[', 15, '$', Key::f5, Held::shift},       {'[', 17, '$', Key::f6, Held::shift},
    {'[', 18, '$', Key::f7, Held::shift},       {'[', 19, '$', Key::f8, Held::shift},
    {'[', 20, '$', Key::f9, Held::shift},       {'[', 21, '$', Key::f10, Held::shift},
    {'[', 23, '$', Key::f11, Held::shift},      {'[', 24, '$', Key::f12, Held::shift},
    {'[', 1, '^', Key::home, Held::ctrl},      {'[', 2, '^', Key::ins, Held::ctrl},
    {'[', 3, '^', Key::del, Held::ctrl},       {'[', 4, '^', Key::end, Held::ctrl},
    {'[', 5, '^', Key::page_up, Held::ctrl},   {'[', 6, '^', Key::page_down, Held::ctrl},
    {'[', 7, '^', Key::home, Held::ctrl},      {'[', 8, '^', Key::end, Held::ctrl},
    {'[', 11, '^', Key::f1, Held::ctrl},       {'[', 12, '^', Key::f2, Held::ctrl},
    {'[', 13, '^', Key::f3, Held::ctrl},       {'[', 14, '^', Key::f4, Held::ctrl},
    {'[', 15, '^', Key::f5, Held::ctrl},       {'[', 17, '^', Key::f6, Held::ctrl},
    {'[', 18, '^', Key::f7, Held::ctrl},       {'[', 19, '^', Key::f8, Held::ctrl},
    {'[', 20, '^', Key::f9, Held::ctrl},       {'[', 21, '^', Key::f10, Held::ctrl},
    {'[', 23, '^', Key::f11, Held::ctrl},      {'[', 24, '^', Key::f12, Held::ctrl},
    {'[', 1, '@', Key::home, kCtrlShift},      {'[', 2, '@', Key::ins, kCtrlShift},
    {'[', 3, '@', Key::del, kCtrlShift},       {'[', 4, '@', Key::end, kCtrlShift},
    {'[', 5, '@', Key::page_up, kCtrlShift},   {'[', 6, '@', Key::page_down, kCtrlShift},
    {'[', 7, '@', Key::home, kCtrlShift},      {'[', 8, '@', Key::end, kCtrlShift},
    {'[', 11, '@', Key::f1, kCtrlShift},       {'[', 12, '@', Key::f2, kCtrlShift},
    {'[', 13, '@', Key::f3, kCtrlShift},       {'[', 14, '@', Key::f4, kCtrlShift},
    {'[', 15, '@', Key::f5, kCtrlShift},       {'[', 17, '@', Key::f6, kCtrlShift},
    {'[', 18, '@', Key::f7, kCtrlShift},       {'[', 19, '@', Key::f8, kCtrlShift},
    {'[', 20, '@', Key::f9, kCtrlShift},       {'[', 21, '@', Key::f10, kCtrlShift},
    {'[', 23, '@', Key::f11, kCtrlShift},      {'[', 24, '@', Key::f12, kCtrlShift},
    // st's editing keys where it is not in keypad transmit mode: Ins sets
    // the insert mode, Del and its kin are the editing functions that
    // insert and delete (characters, lines, to the end), Ctrl-End and
    // Shift-Home erase the display
    {'[', 4, 'h', Key::ins},
    {'[', 0, 'L', Key::ins, Held::ctrl, true},
    {'[', 0, 'P', Key::del, Held::none, true},
    {'[', 2, 'K', Key::del, Held::shift},
    {'[', 0, 'M', Key::del, Held::ctrl, true},
    {'[', 0, 'K', Key::end, Held::shift, true},
    {'[', 0, 'J', Key::end, Held::ctrl, true},
    {'[', 2, 'J', Key::home, Held::shift},
    // F1-F4, SS3 style
    {'O', 0, 'P', Key::f1},
    {'O', 0, 'Q', Key::f2},
    {'O', 0, 'R', Key::f3},
    {'O', 0, 'S', Key::f4},
    {'[', 0, 'P', Key::f1},  // F1-F4 with a modifier: ESC [ 1 ; m P
    {'[', 0, 'Q', Key::f2},
    {'[', 0, 'R', Key::f3},
    {'[', 0, 'S', Key::f4},
    {'L', 0, 'A', Key::f1},  // F1-F5 on the Linux console
    {'L', 0, 'B', Key::f2},
    {'L', 0, 'C', Key::f3},
    {'L', 0, 'D', Key::f4},
    {'L', 0, 'E', Key::f5},
    // the number pad in application mode (ESC =), which a terminal left in
    // it sends whatever Num Lock says; = and comma are keys of other pads
    {'O', 0, 'p', Key::pad_0},
    {'O', 0, 'q', Key::pad_1},
    {'O', 0, 'r', Key::pad_2},
    {'O', 0, 's', Key::pad_3},
    {'O', 0, 't', Key::pad_4},
    {'O', 0, 'u', Key::pad_5},
    {'O', 0, 'v', Key::pad_6},
    {'O', 0, 'w', Key::pad_7},
    {'O', 0, 'x', Key::pad_8},
    {'O', 0, 'y', Key::pad_9},
    {'O', 0, 'n', Key::pad_point},
    {'O', 0, 'j', Key::pad_asterisk},
    {'O', 0, 'k', Key::pad_plus},
    {'O', 0, 'm', Key::pad_minus},
    {'O', 0, 'o', Key::pad_slash},
    {'O', 0, 'M', Key::pad_enter},
    {'O', 0, 'X', Key::pad_equals},
    {'O', 0, 'l', Key::pad_comma},
};
// clang-format on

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

// The modifier parameter of the parameters a row's sequence came with (1:
// none), or nothing when they do not fit the row.
std::optional<int> modifier_of(const SequenceKey& key, const std::vector<int>& params) {
  if (key.bare) return params.empty() ? std::optional<int>(1) : std::nullopt;
  if (key.number != 0) {  // ESC [ n ~, ESC [ n ; m ~
    if (params.empty() || params[0] != key.number) return std::nullopt;
    if (params.size() == 1) return 1;
    // rxvt's ESC [ n $ and the like say their modifiers in the final byte
    // and never come with xterm's parameter as well.
    if (key.held != Held::none) return std::nullopt;
    return params[1];
  }
  if (params.empty()) return 1;
  if (params.size() == 1 && key.introducer == 'O') return params[0];  // ESC O m P: older xterms
  if (params[0] > 1) return std::nullopt;                             // ESC [ 1 ; m A, not a count or a report
  return params.size() == 2 ? params[1] : 1;
}

// Modifier parameter m of xterm's sequences: m - 1 holds Shift (1), Alt (2),
// Ctrl (4), Meta (8), which the PC did not have and which counts as Alt.
Held held_of(int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  Held held = Held::none;
  if (bits & 1) held = held | Held::shift;
  if (bits & (2 | 8)) held = held | Held::alt;
  if (bits & 4) held = held | Held::ctrl;
  return held;
}

// The key a byte gives outside any sequence; 0 when it gives none.
KeyCode plain_key(uint8_t byte, const KeyDecoder::Options& options) {
  if (byte == options.erase) return key_code(Key::backspace);
  if (byte == 0x0A && options.lf_is_pad_enter) return key_code(Key::pad_enter);
  if (byte < 0x7F) return typed_key(byte);
  // DEL when it is not the erase character: the terminal's Backspace sends
  // ^H, so DEL is what its Ctrl-Backspace sends.
  if (byte == 0x7F) return key_code(Key::backspace, Held::ctrl);
  return 0;
}

// The key with Alt held, as ESC before it says (a terminal's "meta sends
// escape"). The PC gives Alt precedence over Ctrl and Shift, so ESC ! is
// Alt-1 and ESC Ctrl-A is Alt-A.
KeyCode with_alt(KeyCode key) {
  for (Key named : {Key::enter, Key::tab, Key::pad_enter}) {
    if (key == key_code(named)) return key_code(named, Held::alt);
  }
  if (key == key_code(Key::backspace) || key == key_code(Key::backspace, Held::ctrl))
    return key_code(Key::backspace, Held::alt);
  // The blank, Esc, Ctrl-2 and the Ctrl keys of the punctuation (Ctrl-\ to
  // Ctrl--) give no key with ESC before them.
  const auto ch = uint8_t(key & 0xFF);
  if (ch == ' ' || ch == 0x00 || ch == 0x1B || (ch >= 0x1C && ch <= 0x1F)) return 0;
  return alt_key(uint8_t(key >> 8));
}

}  // namespace

bool KeyDecoder::ends_sequence(uint8_t byte) {
  if (byte < 0x20 || byte > 0x2F) return false;
  for (const SequenceKey& key : kSequenceKeys) {
    if (key.final == static_cast<char>(byte)) return true;
  }
  return false;
}

void KeyDecoder::feed(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) feed(b);
}

void KeyDecoder::feed(uint8_t byte) {
  switch (state_) {
    case State::ground:
      ground(byte);
      break;
    case State::escape:
      escape(byte);
      break;
    case State::csi:
    case State::linux_function:
    case State::ss3:
      sequence(byte);
      break;
    case State::utf8:
      utf8(byte);
      break;
    case State::dcs:
    case State::dcs_escape:
      control_string(byte);
      break;
  }
}

void KeyDecoder::ground(uint8_t byte) {
  if (byte == 0x1B) {
    state_ = State::escape;
    return;
  }
  if (byte >= 0x80 && byte != options_.erase) {
    // Lead bytes of 2-, 3- and 4-byte characters; any other byte is a
    // character by itself.
    const int length = byte >= 0xC2 && byte <= 0xDF   ? 2
                       : byte >= 0xE0 && byte <= 0xEF ? 3
                       : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                      : 1;
    if (length == 1) {
      push_character(byte);
      return;
    }
    utf8_bytes_[0] = byte;
    utf8_count_ = 1;
    utf8_length_ = length;
    state_ = State::utf8;
    return;
  }
  if (KeyCode key = plain_key(byte, options_)) push(key);
}

void KeyDecoder::utf8(uint8_t byte) {
  // The second byte's range depends on the first, so that no character has
  // two encodings, none is a surrogate and none lies past U+10FFFF.
  uint8_t low = 0x80, high = 0xBF;
  if (utf8_count_ == 1) {
    switch (utf8_bytes_[0]) {
      case 0xE0:
        low = 0xA0;
        break;
      case 0xED:
        high = 0x9F;
        break;
      case 0xF0:
        low = 0x90;
        break;
      case 0xF4:
        high = 0x8F;
        break;
      default:
        break;
    }
  }
  if (byte < low || byte > high) {
    // Cut short: what came of it was no UTF-8, and the byte starts afresh.
    utf8_as_latin1();
    ground(byte);
    return;
  }
  utf8_bytes_[utf8_count_++] = byte;
  if (utf8_count_ < utf8_length_) return;
  state_ = State::ground;
  char32_t c = utf8_bytes_[0] & (0x7F >> utf8_length_);
  for (int i = 1; i < utf8_length_; ++i) c = c << 6 | (utf8_bytes_[i] & 0x3F);
  push_character(c);
}

void KeyDecoder::utf8_as_latin1() {
  state_ = State::ground;
  for (int i = 0; i < utf8_count_; ++i) push_character(utf8_bytes_[i]);
  utf8_count_ = 0;
}

void KeyDecoder::push_character(char32_t c) {
  if (auto b = cp437_from_unicode(c)) push(*b);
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
  if (byte == 'P' && shape_expected_) {
    // An answer is never Alt: an ESC before it was the Esc key.
    if (alt_pending_) push(key_code(Key::esc));
    alt_pending_ = false;
    start_sequence(State::dcs);
    return;
  }
  if (byte == 0x1B) {
    // ESC ESC: the first is Alt if the second starts a key's sequence, and
    // the Esc key if anything else follows.
    if (alt_pending_) push(key_code(Key::esc));
    alt_pending_ = true;
    return;
  }
  state_ = State::ground;
  if (alt_pending_) {
    push(key_code(Key::esc));
    alt_pending_ = false;
  }
  if (byte >= 0x80) {
    push(key_code(Key::esc));
    ground(byte);
    return;
  }
  if (KeyCode key = with_alt(plain_key(byte, options_))) push(key);
}

void KeyDecoder::sequence(uint8_t byte) {
  if (byte == 0x1B) {
    start_sequence(State::escape);  // a new sequence cuts this one off
    alt_pending_ = false;
    return;
  }
  if (byte >= 0x80) {
    state_ = State::ground;
    alt_pending_ = false;
    ground(byte);
    return;
  }
  if (byte < 0x20 || byte == 0x7F) {
    // A control byte inside a sequence acts on its own and the sequence
    // goes on, as ECMA-48 has it.
    if (KeyCode key = plain_key(byte, options_)) push(key);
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
  if (byte >= 0x40 || ends_sequence(byte)) {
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

void KeyDecoder::control_string(uint8_t byte) {
  if (state_ == State::dcs_escape) {
    if (byte == '\\') {
      state_ = State::ground;
      finish_control_string();
      return;
    }
    // ESC and anything else: the string was cut off, a sequence starts.
    state_ = State::escape;
    escape(byte);
    return;
  }
  if (byte == 0x1B) {
    state_ = State::dcs_escape;
    return;
  }
  if (byte < 0x20 || byte > 0x7E || parameters_.size() >= kLongestSequence) {
    malformed_ = true;
    return;
  }
  parameters_ += static_cast<char>(byte);
}

void KeyDecoder::finish_control_string() {
  if (malformed_) return;
  const std::string_view s = parameters_;
  if (s.substr(0, 3) == "0$r") {
    shape_report_ = CursorShapeReport{};
    shape_expected_ = false;
    return;
  }
  if (s.size() < 5 || s.substr(0, 3) != "1$r" || s.substr(s.size() - 2) != " q") return;
  const std::string_view number = s.substr(3, s.size() - 5);
  int shape = 0;
  for (char c : number) {
    if (c < '0' || c > '9' || shape > 255) return;
    shape = shape * 10 + (c - '0');
  }
  if (shape > 255) return;
  shape_report_ = CursorShapeReport{true, static_cast<uint8_t>(shape)};
  shape_expected_ = false;
}

void KeyDecoder::finish_sequence(char introducer, uint8_t final) {
  const Held alt = alt_pending_ ? Held::alt : Held::none;
  alt_pending_ = false;
  if (malformed_) return;
  bool ok = true;
  const std::vector<int> params = split_parameters(parameters_, ok);
  if (!ok) return;

  if (introducer == '[' && final == 'R' && report_expected_ && intermediates_.empty() && params.size() == 2 &&
      params[0] > 0 && params[1] > 0) {
    if (alt != Held::none) push(key_code(Key::esc));  // typed just before the answer came
    report_ = CursorReport{static_cast<uint16_t>(params[0]), static_cast<uint16_t>(params[1])};
    report_expected_ = false;
    shape_expected_ = false;  // its answer would have come before this one
    return;
  }
  if (!intermediates_.empty() || params.size() > 2) return;

  for (const SequenceKey& key : kSequenceKeys) {
    if (key.introducer != introducer || key.final != static_cast<char>(final)) continue;
    if (const std::optional<int> modifier = modifier_of(key, params)) {
      push(key_code(key.key, key.held | held_of(*modifier) | alt));
      return;
    }
  }
  // Unknown: dropped whole.
}

void KeyDecoder::time_out() {
  // An ESC before the one under way, and nothing that made it Alt.
  if (alt_pending_) push(key_code(Key::esc));
  alt_pending_ = false;
  switch (state_) {
    case State::escape:
      push(key_code(Key::esc));
      break;
    case State::csi:
    case State::ss3:
      // ESC [ or ESC O and nothing after it: Alt with [ or O.
      if (parameters_.empty() && intermediates_.empty())
        push(with_alt(plain_key(state_ == State::csi ? '[' : 'O', options_)));
      break;
    case State::dcs:
      // ESC P and nothing after it: Alt-P after all.
      if (parameters_.empty() && !malformed_) push(with_alt(plain_key('P', options_)));
      break;
    case State::utf8:
      // No more came: a character of ISO 8859-1 (or more than one).
      utf8_as_latin1();
      break;
    case State::linux_function:
    case State::dcs_escape:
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
  utf8_count_ = 0;
  alt_pending_ = false;
}

std::optional<CursorShapeReport> KeyDecoder::take_cursor_shape_report() {
  auto r = shape_report_;
  shape_report_.reset();
  return r;
}

std::optional<CursorReport> KeyDecoder::take_cursor_report() {
  auto r = report_;
  report_.reset();
  return r;
}

}  // namespace glimro::platform
