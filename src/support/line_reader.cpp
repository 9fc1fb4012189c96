/*
 * Reads one line by a loop that takes a key, applies it to a local LineEditor, redraws from the
 * text before and after, then acts on the EditResult. Keys come from the keyboard BIOS or from
 * redirected input, one byte each. Gathering typed characters may read one key too many; it waits
 * in pending_ and is taken before any new key is read.
 */
#include "support/line_reader.h"

#include "support/channels.h"
#include "support/failure.h"

namespace glimro::support {

using platform::CursorShape;
using platform::KeyCode;

namespace {
// With 260 characters typed ahead, 15 groups give 240, the 16th would make 256 and is refused
// whole, and the last 4 bring the line to 244.
constexpr size_t group_size = 16;
}  // namespace

KeyCode LineReader::redirected_key() {
  // The prompt and the echo are on the screen before the read waits for a
  // pipe that has nothing yet.
  if (flags_.output) bios_.present();
  uint8_t byte = 0;
  auto got = dos_.read(platform::standard_input, std::span<uint8_t>(&byte, 1));
  if (!got.ok()) {
    const platform::Outcome& o = got.outcome;
    fail(o.kind == platform::Outcome::Kind::critical ? critical_failure(o.critical, false)
                                                     : Failure::path_file_access_error);
  }
  // Text not yet ended by a CR is lost here: "abc" and then the end fails instead of answering
  // "abc".
  if (got.value == 0) fail(Failure::input_past_end_of_file);
  return key_of_input_byte(byte);
}

KeyCode LineReader::keyboard_key(const LineEditor& editor) {
  if (bios_.key_waiting()) return bios_.read_key();
  // The cursor shows only while the editor waits.
  for (;;) {
    // Comes before at(), since scrolling the line into the window moves the origin that places are
    // counted from.
    echo_.reveal(editor.text(), editor.cursor());
    const LineEcho::Place p = echo_.at(static_cast<long>(editor.cursor()));
    bios_.set_cursor(static_cast<uint16_t>(p.row), static_cast<uint16_t>(p.column));
    bios_.set_cursor_shape(editor.insert_mode() ? CursorShape::half_block : CursorShape::underline);
    const bool changed = bios_.await_key();
    bios_.set_cursor_shape(CursorShape::hidden);
    if (!changed) break;
    echo_.relayout(editor.text(), editor.cursor());
  }
  return bios_.read_key();
}

KeyCode LineReader::next_key(const LineEditor& editor) {
  if (pending_) {
    const KeyCode key = *pending_;
    pending_.reset();
    return key;
  }
  output_.flush();
  return flags_.input ? keyboard_key(editor) : redirected_key();
}

EditResult LineReader::apply(LineEditor& editor, KeyCode key) {
  const int ch = LineEditor::typed_char(key);
  // Redirected bytes go in singly, because the gathering below asks the keyboard for more.
  if (ch < 0 || !flags_.input) return editor.key(key);
  // Characters typed faster than they are shown go in together.
  std::string group(1, static_cast<char>(ch));
  while (group.size() < group_size && bios_.key_waiting()) {
    const KeyCode more = bios_.read_key();
    const int next = LineEditor::typed_char(more);
    if (next < 0) {
      // One slot is enough: next_key empties it before apply can gather again.
      pending_ = more;
      break;
    }
    group += static_cast<char>(next);
  }
  return editor.type(group);
}

std::string LineReader::read_line() {
  const bool echo = flags_.output || flags_.input;
  if (echo) {
    screen_.start();
    echo_.begin(flags_.output);
  }
  LineEditor editor;
  for (;;) {
    const KeyCode key = next_key(editor);
    // A copy, as apply changes the editor's text in place and redraw compares the two.
    const std::string before = editor.text();
    const EditResult result = apply(editor, key);
    if (echo) echo_.redraw(before, editor.text(), editor.cursor());
    switch (result) {
      case EditResult::none:
        break;
      case EditResult::beep:
        output_.flush();
        dos_.console_output(0x07);
        break;
      case EditResult::toggle_function_keys:
        if (echo) echo_.show_function_keys(!echo_.function_keys_shown());
        break;
      case EditResult::enter:
      case EditResult::break_key:
        if (echo) echo_.finish(editor.text());
        if (result == EditResult::break_key) throw BreakKey{};
        return editor.text();
    }
  }
}

}  // namespace glimro::support
