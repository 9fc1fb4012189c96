// What the tests of the DOS layer share: an outcome as text, for failure
// messages and comparisons, and the moves of the file pointer in a file past
// 32 bits with what DOS answers for each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace glimro::testing {

inline std::string describe(const platform::Outcome& outcome) {
  using platform::Outcome;
  char text[64];
  switch (outcome.kind) {
    case Outcome::Kind::ok:
      return "ok";
    case Outcome::Kind::error:
      std::snprintf(text, sizeof text, "error %02Xh", outcome.error);
      return text;
    case Outcome::Kind::critical:
      std::snprintf(text, sizeof text, "critical %02Xh info %02Xh attribute %04Xh", outcome.critical.code,
                    outcome.critical.info, outcome.critical.device_attribute);
      return text;
  }
  return "?";
}

inline std::string error(uint16_t code) { return describe(platform::Outcome::failed(code)); }

// A move in a file of 4 GiB + 100,644 bytes: a position a 32-bit pointer
// cannot hold reads as FFFFFFFFh, never modulo 2^32.
struct PastThirtyTwoBits {
  int32_t offset;
  uint8_t method;
  uint32_t position;
};
inline constexpr uint64_t past_32_bits_length = (uint64_t(1) << 32) + 100644;
// clang-format off
inline constexpr PastThirtyTwoBits past_32_bits_moves[] = {
    {0, platform::seek_from::end, 0xFFFFFFFF},       {0, platform::seek_from::current, 0xFFFFFFFF},
    {-100645, platform::seek_from::end, 0xFFFFFFFF}, {-100646, platform::seek_from::end, 0xFFFFFFFE},
    {100644, platform::seek_from::start, 100644},
};
// clang-format on

}  // namespace glimro::testing
