#include "support/console.h"

#include "support/field.h"

namespace glimro::support {

namespace {
constexpr int redirected_width = 80;
}  // namespace

void Console::setup() {
  auto is_console = [&](platform::Handle h, uint16_t bit) {
    auto info = dos_.device_info(h);
    return info.ok() && (info.value & platform::device_bit::character_device) && (info.value & bit);
  };
  flags_.input = is_console(platform::standard_input, platform::device_bit::console_input);
  flags_.output = is_console(platform::standard_output, platform::device_bit::console_output);
}

void Console::put(uint8_t ch) {
  if (flags_.output) {
    screen_.start();
    screen_.put(ch);
  } else {
    redirected_.put(ch);
  }
}

void Console::write(std::string_view text) {
  for (char c : text) put(static_cast<uint8_t>(c));
}

void Console::line_end() {
  if (flags_.output) {
    screen_.start();
    screen_.line_end();
  } else {
    redirected_.line_end();
  }
}

void Console::print(std::string_view s, bool with_line_end) {
  if (flags_.output) screen_.start();
  const int column = flags_.output ? screen_.column() : redirected_.column();
  const int width = flags_.output ? screen_.columns() : redirected_width;
  const int size = static_cast<int>(s.size());
  if (column > 1 && (size >= 256 || size > width - (column - 1))) line_end();
  write(s);
  if (with_line_end) line_end();
}

std::string Console::pause() {
  for (;;) {
    write(pause_prompt);
    const std::string line = reader_.read_line();
    // With standard output redirected the echo went to the screen or
    // nowhere; the line itself goes to the output once it is entered.
    if (!flags_.output) redirected_.write(line);
    line_end();
    // The echo went to the screen, the line to the redirected output: the
    // screen gets a line end of its own so the echoed line stays there.
    if (!flags_.output && flags_.input) screen_.line_end();
    if (auto field = take_string_field(line)) return *field;
    line_end();
    write("Redo from start");
    line_end();
  }
}

void Console::before_direct_output() {
  redirected_.flush();
  if (flags_.output) screen_.before_direct_output();
}

void Console::after_direct_output() {
  if (flags_.output) screen_.after_direct_output();
}

void Console::restore() {
  if (!screen_.used()) return;
  if (echo_.function_keys_shown()) echo_.show_function_keys(false);
  screen_.restore();
}

}  // namespace glimro::support
