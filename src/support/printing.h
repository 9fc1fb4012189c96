// Printing: strings to the print target, which is the console unless a
// channel has been selected for the print under way.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/channels.h"
#include "support/console.h"
#include "support/failure.h"

namespace glimro::support {

// The print operations sit here in the header: each record of the tile block
// is one select, one print and one end, and inline they cost next to nothing
// beside the copy into the channel buffer.
class Printer {
 public:
  Printer(Channels& channels, Console& console) : channels_(channels), console_(console) {}

  // The channel becomes the print target. There is no channel outside 1 to
  // 255, so find answers null for those numbers too.
  void select_channel(int channel) {
    if (!channels_.find(channel)) fail(Failure::bad_file_name_or_number);
    target_ = channel;
  }
  void print(std::string_view s) { to_target(s, false); }
  // The string, a line end, and the end of the print.
  void print_line(std::string_view s) {
    to_target(s, true);
    end_print();
  }
  // The console becomes the print target again; nothing is written.
  void end_print() { target_ = 0; }

 private:
  void to_target(std::string_view s, bool line_end) {
    if (target_ == 0) {
      console_.print(s, line_end);
      return;
    }
    ChannelRecord* record = channels_.find(target_);
    if (!record) fail(Failure::bad_file_name_or_number);
    // Disk files have line width 255, which is no limit: nothing is inserted
    // and no byte is translated.
    channels_.store(*record, s);
    if (line_end) channels_.store(*record, "\r\n");
  }

  Channels& channels_;
  Console& console_;
  int target_ = 0;  // 0: the console
};

// A string made for a print, of at most Capacity bytes. It holds its bytes
// itself, so a string made on the stack is released when the statement that
// printed it ends, and making one costs no allocation.
template <size_t Capacity>
class PrintString {
 public:
  // The first length bytes (at most Capacity) from bytes.
  PrintString(const uint8_t* bytes, size_t length) : length_(std::min(length, Capacity)) {
    std::copy_n(bytes, length_, bytes_.begin());
  }

  std::string_view view() const { return {bytes_.data(), length_}; }
  operator std::string_view() const { return view(); }

 private:
  std::array<char, Capacity> bytes_;
  size_t length_;
};

// A string of exactly the buffer's first length bytes, zero bytes included;
// length is at most the buffer's size.
template <size_t N>
PrintString<N> buffer_to_string(const std::array<uint8_t, N>& buffer, size_t length) {
  return PrintString<N>(buffer.data(), length);
}

// The one-byte string of a character code from 0 to 255.
inline PrintString<1> single_character_string(int code) {
  if (code < 0 || code > 255) fail(Failure::illegal_function_call);
  const auto byte = static_cast<uint8_t>(code);
  return PrintString<1>(&byte, 1);
}

}  // namespace glimro::support
