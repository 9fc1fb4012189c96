// Output the program has gathered for its standard output and not written
// yet. DOS programs wrote their console output a character at a time; the
// console gathers it instead and writes it when it must (before it waits
// for input, before the failure report, at the end, when this is full).
// Should a signal end the program in between, the host's handler writes
// out what is still here, so that the signal loses no more than it would
// have with every character written at once.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <span>

namespace glimro::platform {

class UnwrittenOutput {
 public:
  static constexpr size_t capacity = 512;

  bool empty() const { return to_ == from_; }
  bool full() const { return to_ == static_cast<sig_atomic_t>(capacity); }
  // A byte more; the caller writes out a full one first.
  void append(uint8_t ch) {
    bytes_[static_cast<size_t>(to_)] = ch;
    // The byte is in place before a handler can see it counted.
    std::atomic_signal_fence(std::memory_order_release);
    to_ = to_ + 1;
  }

  // The program's own write: begin_write answers the bytes not yet written;
  // end_write takes off the count that went out (or was lost). While the
  // program writes, a handler leaves these bytes alone: a write a signal
  // interrupts has taken what it took, and no more would have gone out
  // after it had the characters been written one by one.
  std::span<const uint8_t> begin_write();
  void end_write(size_t count);

  // For a signal handler that ends the program: what is gathered and not
  // being written by the program. Async-signal-safe.
  std::span<const uint8_t> left_at_signal() const;

  // The one a signal's end writes out: the latest registered that has not
  // gone. Both async-signal-safe to read.
  static void enrol(UnwrittenOutput* output);
  static void leave(UnwrittenOutput* output);
  static const UnwrittenOutput* enrolled();
  // A host that writes out at a signal gets ready for it here, when the
  // next one is enrolled: a run that never gathers a byte (the work path)
  // costs it nothing. Null: nothing to do.
  static void when_next_enrolled(void (*prepare)());

 private:
  uint8_t bytes_[capacity]{};
  volatile sig_atomic_t from_ = 0;
  volatile sig_atomic_t to_ = 0;
  volatile sig_atomic_t writing_ = 0;
};

}  // namespace glimro::platform
