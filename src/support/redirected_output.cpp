#include "support/redirected_output.h"

namespace glimro::support {

void RedirectedOutput::put(uint8_t ch) {
  // One byte a write, unbuffered; a byte that cannot be written is lost.
  (void)dos_.write(platform::standard_output, std::span<const uint8_t>(&ch, 1));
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

}  // namespace glimro::support
