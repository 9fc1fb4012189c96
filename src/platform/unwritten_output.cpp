/*
 * Offers gathered bytes to the program's own writer or to a signal handler. A write runs from
 * begin_write to end_write, and writing_ makes left_at_signal answer nothing in between. One
 * atomic pointer tells the handler which object to read.
 */
#include "platform/unwritten_output.h"

namespace glimro::platform {

namespace {

std::atomic<UnwrittenOutput*> g_enrolled{nullptr};
std::atomic<void (*)()> g_prepare{nullptr};
static_assert(std::atomic<UnwrittenOutput*>::is_always_lock_free, "a signal handler reads it");

}  // namespace

std::span<const uint8_t> UnwrittenOutput::begin_write() {
  writing_ = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return {bytes_ + from_, static_cast<size_t>(to_ - from_)};
}

void UnwrittenOutput::end_write(size_t count) {
  const sig_atomic_t from = from_ + static_cast<sig_atomic_t>(count);
  // With 6 bytes gathered and 4 taken, from_ becomes 4; taking the other 2 resets both indexes.
  if (from >= to_) {
    to_ = 0;
    from_ = 0;
  } else {
    from_ = from;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writing_ = 0;
}

std::span<const uint8_t> UnwrittenOutput::left_at_signal() const {
  if (writing_) return {};
  const sig_atomic_t from = from_;
  const sig_atomic_t to = to_;
  if (to <= from) return {};
  std::atomic_signal_fence(std::memory_order_acquire);
  return {bytes_ + from, static_cast<size_t>(to - from)};
}

void UnwrittenOutput::enrol(UnwrittenOutput* output) {
  // The exchange empties the hook, so one registration runs once, before the handler can find the
  // output.
  if (void (*prepare)() = g_prepare.exchange(nullptr)) prepare();
  g_enrolled.store(output);
}

void UnwrittenOutput::when_next_enrolled(void (*prepare)()) { g_prepare.store(prepare); }

void UnwrittenOutput::leave(UnwrittenOutput* output) {
  UnwrittenOutput* expected = output;
  // Clears only a match, so a later enrolment survives.
  g_enrolled.compare_exchange_strong(expected, nullptr);
}

const UnwrittenOutput* UnwrittenOutput::enrolled() { return g_enrolled.load(); }

}  // namespace glimro::platform
