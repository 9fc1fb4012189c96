// Printing: strings to the print target, which is the console unless a
// channel has been selected for the print under way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/channels.h"
#include "support/console.h"

namespace glimro::support {

class Printer {
 public:
  Printer(Channels& channels, Console& console) : channels_(channels), console_(console) {}

  // The channel becomes the print target.
  void select_channel(int channel);
  void print(std::string_view s);
  // The string, a line end, and the end of the print.
  void print_line(std::string_view s);
  // The console becomes the print target again; nothing is written.
  void end_print() { target_ = 0; }

 private:
  void to_target(std::string_view s, bool line_end);

  Channels& channels_;
  Console& console_;
  int target_ = 0;  // 0: the console
};

// A string of exactly the buffer's first length bytes, zero bytes included.
std::string buffer_to_string(std::span<const uint8_t> buffer, size_t length);
// The one-byte string of a character code from 0 to 255.
std::string single_character_string(int code);

}  // namespace glimro::support
