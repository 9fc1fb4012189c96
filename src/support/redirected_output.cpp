#include "support/redirected_output.h"

namespace glimro::support {

RedirectedOutput::~RedirectedOutput() {
  flush();
  if (enrolled_) platform::UnwrittenOutput::leave(&unwritten_);
}

void RedirectedOutput::put(uint8_t ch) {
  if (!enrolled_) {
    platform::UnwrittenOutput::enrol(&unwritten_);
    enrolled_ = true;
  }
  if (unwritten_.full()) flush();
  unwritten_.append(ch);
  ++written_since_line_end_;
}

void RedirectedOutput::write(std::string_view text) {
  for (char c : text) put(static_cast<uint8_t>(c));
}

void RedirectedOutput::line_end() {
  put(0x0D);
  put(0x0A);
  written_since_line_end_ = 0;
}

void RedirectedOutput::flush() {
  // A byte that cannot be written is lost and the rest go on, as when each
  // had a write of its own: a write that stops short lost the byte it
  // stopped at. The result is not otherwise examined.
  while (!unwritten_.empty()) {
    const std::span<const uint8_t> bytes = unwritten_.begin_write();
    const platform::Answer<uint16_t> put = dos_.write(platform::standard_output, bytes);
    const size_t written = put.ok() ? put.value : 0;
    unwritten_.end_write(written < bytes.size() ? written + 1 : written);
  }
}

}  // namespace glimro::support
