// The console's output where standard output is redirected: every
// character as a byte to handle 1, a line end as CR LF, nothing breaking
// long lines.
//
// DOS wrote each character with a call of its own. The bytes are what
// counts, not the calls: they are gathered here and written together when
// the program is about to read, before anything is written to standard
// output another way (the beep, the failure report), at the end, and when
// the gathered bytes fill their buffer. A signal that ends the program in
// between writes out what is gathered (platform/unwritten_output.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "platform/unwritten_output.h"

namespace glimro::support {

class RedirectedOutput {
 public:
  explicit RedirectedOutput(platform::Dos& dos) : dos_(dos) {}
  ~RedirectedOutput();
  RedirectedOutput(const RedirectedOutput&) = delete;
  RedirectedOutput& operator=(const RedirectedOutput&) = delete;

  void put(uint8_t ch);
  void write(std::string_view text);
  void line_end();
  // The column the next character goes to, counting what was written since
  // the last line end.
  int column() const { return written_since_line_end_ + 1; }

  // What is gathered goes out now.
  void flush();

 private:
  platform::Dos& dos_;
  platform::UnwrittenOutput unwritten_;
  int written_since_line_end_ = 0;
  bool enrolled_ = false;  // from the first byte on
};

}  // namespace glimro::support
