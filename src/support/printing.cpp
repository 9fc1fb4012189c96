/*
 * Sends strings to the console while target_ is 0, otherwise to the selected channel.
 * select_channel sets the target for the prints that follow, and print_line resets it through
 * end_print.
 */
#include "support/printing.h"

#include "support/failure.h"

namespace glimro::support {

void Printer::select_channel(int channel) {
  if (channel < 1 || channel > 255 || !channels_.find(channel)) {
    fail(Failure::bad_file_name_or_number);
  }
  // Set only after the check, so a refused number leaves the previous target in place.
  target_ = channel;
}

void Printer::to_target(std::string_view s, bool line_end) {
  if (target_ == 0) {
    console_.print(s, line_end);
    return;
  }
  // Only the number is kept between calls, so the record is looked up for each print.
  ChannelRecord* record = channels_.find(target_);
  if (!record) fail(Failure::bad_file_name_or_number);
  // Disk files have line width 255, which is no limit: nothing is inserted
  // and no byte is translated.
  channels_.store(*record, s);
  if (line_end) channels_.store(*record, "\r\n");
}

void Printer::print(std::string_view s) { to_target(s, false); }

void Printer::print_line(std::string_view s) {
  to_target(s, true);
  end_print();
}

std::string buffer_to_string(std::span<const uint8_t> buffer, size_t length) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

std::string single_character_string(int code) {
  if (code < 0 || code > 255) fail(Failure::illegal_function_call);
  return std::string(1, static_cast<char>(code));
}

}  // namespace glimro::support
