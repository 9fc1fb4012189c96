#include "support/line_editor.h"

#include <algorithm>

namespace glimro::support {

namespace {

enum class Action : uint8_t {
  ignore,
  type,
  enter,
  clear,
  backspace,
  del,
  kill_to_end,
  left,
  right,
  home,
  end,
  word_left,
  word_right,
  tab,
  toggle_insert,
  function_keys,
  nothing,  // Ctrl-J: does nothing but turn insert mode off
  break_key,
  beep,
};

// Keys with a character code, by that code (0x00..0x1F; the rest type).
// clang-format off
constexpr Action control_actions[32] = {
    Action::ignore,       // 00: extended keys, decided by scan code
    Action::type,         // 01
    Action::word_left,    // 02 Ctrl-B
    Action::break_key,    // 03 Ctrl-C
    Action::type,         // 04
    Action::kill_to_end,  // 05 Ctrl-E
    Action::word_right,   // 06 Ctrl-F
    Action::beep,         // 07
    Action::backspace,    // 08 Backspace, Ctrl-H
    Action::tab,          // 09 Tab, Ctrl-I
    Action::nothing,      // 0A Ctrl-J
    Action::home,         // 0B Ctrl-K
    Action::beep,         // 0C
    Action::enter,        // 0D Enter
    Action::end,          // 0E Ctrl-N
    Action::type,         // 0F
    Action::type,         // 10
    Action::type,         // 11
    Action::toggle_insert,  // 12 Ctrl-R
    Action::type,         // 13
    Action::function_keys,  // 14 Ctrl-T
    Action::clear,        // 15 Ctrl-U
    Action::type,         // 16
    Action::type,         // 17
    Action::type,         // 18
    Action::type,         // 19
    Action::type,         // 1A
    Action::clear,        // 1B Esc
    Action::right,        // 1C Ctrl-backslash
    Action::left,         // 1D Ctrl-]
    Action::beep,         // 1E
    Action::beep,         // 1F
};
// clang-format on

struct ScanBinding {
  uint8_t first;
  uint8_t last;
  Action action;
};

// Extended keys (character code 00h, or E0h from the enhanced keyboard's
// grey keys), by scan code. Extended keys not listed are ignored.
// clang-format off
constexpr ScanBinding scan_actions[] = {
    {0x53, 0x53, Action::del},
    {0x75, 0x75, Action::kill_to_end},  // Ctrl-End
    {0x4B, 0x4B, Action::left},
    {0x4D, 0x4D, Action::right},
    {0x47, 0x47, Action::home},
    {0x4F, 0x4F, Action::end},
    {0x73, 0x73, Action::word_left},   // Ctrl-Left
    {0x74, 0x74, Action::word_right},  // Ctrl-Right
    {0x52, 0x52, Action::toggle_insert},
    {0x48, 0x48, Action::beep},  // Up
    {0x50, 0x50, Action::beep},  // Down
    {0x49, 0x49, Action::beep},  // PgUp
    {0x51, 0x51, Action::beep},  // PgDn
    {0x77, 0x77, Action::beep},  // Ctrl-Home
    {0x84, 0x84, Action::beep},  // Ctrl-PgUp
    {0x76, 0x76, Action::beep},  // Ctrl-PgDn
    {0x0F, 0x0F, Action::beep},  // Shift-Tab
    {0x03, 0x03, Action::beep},  // Ctrl-2
    {0x72, 0x72, Action::beep},  // Ctrl-PrtSc
    {0x10, 0x19, Action::beep},  // Alt-Q .. Alt-P
    {0x1E, 0x26, Action::beep},  // Alt-A .. Alt-L
    {0x2C, 0x32, Action::beep},  // Alt-Z .. Alt-M
    {0x78, 0x83, Action::beep},  // Alt-1 .. Alt-=
    {0x54, 0x71, Action::beep},  // Shift, Ctrl and Alt with F1..F10
    {0x87, 0x8C, Action::beep},  // Shift, Ctrl and Alt with F11, F12
    {0x3B, 0x44, Action::ignore},  // F1..F10
    {0x85, 0x86, Action::ignore},  // F11, F12
};
// clang-format on

bool extended(platform::KeyCode key) {
  const uint8_t ch = key & 0xFF;
  return ch == 0x00 || (ch == 0xE0 && (key >> 8) != 0);
}

Action action_of(platform::KeyCode key) {
  if (key == 0x0000) return Action::break_key;  // Ctrl-Break
  const uint8_t ch = key & 0xFF;
  if (extended(key)) {
    const uint8_t scan = key >> 8;
    for (const auto& b : scan_actions) {
      if (scan >= b.first && scan <= b.last) return b.action;
    }
    return Action::ignore;
  }
  return ch < 0x20 ? control_actions[ch] : Action::type;
}

bool word_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

platform::KeyCode key_of_input_byte(uint8_t byte) {
  // A zero byte would read as an extended key; it types FEh instead.
  return byte == 0x00 ? platform::KeyCode{0x00FE} : platform::KeyCode{byte};
}

int LineEditor::typed_char(platform::KeyCode key) { return action_of(key) == Action::type ? (key & 0xFF) : -1; }

EditResult LineEditor::type(std::string_view chars) {
  // In overwrite mode the characters replace what stands at the cursor; only
  // what runs past the end makes the text longer.
  const size_t grows =
      insert_ ? chars.size() : (cursor_ + chars.size() > text_.size() ? cursor_ + chars.size() - text_.size() : 0);
  if (text_.size() + grows > max_length) return EditResult::beep;
  if (insert_) {
    text_.insert(cursor_, chars);
  } else {
    text_.replace(cursor_, std::min(chars.size(), text_.size() - cursor_), chars);
  }
  cursor_ += chars.size();
  return EditResult::none;
}

EditResult LineEditor::key(platform::KeyCode key) {
  const Action action = action_of(key);
  switch (action) {
    case Action::ignore:
      return EditResult::none;
    case Action::type: {
      const char c = static_cast<char>(key & 0xFF);
      return type(std::string_view(&c, 1));
    }
    case Action::beep:
      return EditResult::beep;
    case Action::backspace:
      if (cursor_ > 0) {
        text_.erase(--cursor_, 1);
      } else if (!text_.empty()) {
        text_.erase(0, 1);
      }
      return EditResult::none;
    case Action::del:
      if (cursor_ < text_.size()) text_.erase(cursor_, 1);
      return EditResult::none;
    case Action::tab:
      return type(std::string(8 - cursor_ % 8, ' '));
    case Action::toggle_insert:
      insert_ = !insert_;
      return EditResult::none;
    case Action::function_keys:
      return EditResult::toggle_function_keys;
    default:
      break;
  }

  // The rest turn insert mode off.
  insert_ = false;
  switch (action) {
    case Action::enter:
      return EditResult::enter;
    case Action::break_key:
      return EditResult::break_key;
    case Action::clear:
      text_.clear();
      cursor_ = 0;
      break;
    case Action::kill_to_end:
      text_.erase(cursor_);
      break;
    case Action::left:
      if (cursor_ > 0) --cursor_;
      break;
    case Action::right:
      if (cursor_ < text_.size()) {
        ++cursor_;
        break;
      }
      return type(" ");
    case Action::home:
      cursor_ = 0;
      break;
    case Action::end:
      cursor_ = text_.size();
      break;
    case Action::word_left:
      while (cursor_ > 0 && !word_char(text_[cursor_ - 1])) --cursor_;
      while (cursor_ > 0 && word_char(text_[cursor_ - 1])) --cursor_;
      break;
    case Action::word_right:
      while (cursor_ < text_.size() && word_char(text_[cursor_])) ++cursor_;
      while (cursor_ < text_.size() && !word_char(text_[cursor_])) ++cursor_;
      break;
    default:
      break;
  }
  return EditResult::none;
}

}  // namespace glimro::support
