// The pause's line editor: the text, the cursor and insert mode for one
// line, and what each key does to them. Drawing is the console's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace glimro::support {

// What the console must do after a key.
enum class EditResult : uint8_t {
  none,
  beep,
  enter,                 // the line is complete
  break_key,             // Ctrl-C or Ctrl-Break
  toggle_function_keys,  // Ctrl-T
};

class LineEditor {
 public:
  static constexpr size_t max_length = 255;

  // The character a key types, or -1 for a key that does not type.
  static int typed_char(platform::KeyCode key);

  EditResult key(platform::KeyCode key);
  // Characters typed together: entered whole, or refused whole with a beep
  // when the text would pass max_length.
  EditResult type(std::string_view chars);

  const std::string& text() const { return text_; }
  size_t cursor() const { return cursor_; }
  bool insert_mode() const { return insert_; }

 private:
  std::string text_;
  size_t cursor_ = 0;
  bool insert_ = false;
};

// The key that a byte of redirected standard input stands for.
platform::KeyCode key_of_input_byte(uint8_t byte);

}  // namespace glimro::support
