// The console's output where standard output is redirected: every
// character as a byte to handle 1, a line end as CR LF, nothing breaking
// long lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace glimro::support {

class RedirectedOutput {
 public:
  explicit RedirectedOutput(platform::Dos& dos) : dos_(dos) {}

  void put(uint8_t ch);
  void write(std::string_view text);
  void line_end();
  // The column the next character goes to, counting what was written since
  // the last line end.
  int column() const { return written_since_line_end_ + 1; }

 private:
  platform::Dos& dos_;
  int written_since_line_end_ = 0;
};

}  // namespace glimro::support
