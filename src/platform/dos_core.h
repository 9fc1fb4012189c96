// What MS-DOS does whatever the host it runs on, shared by every host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimro::platform {

// DOS upper-cases names letter by letter: a to z become A to Z, and no other
// byte changes (code page 437's accented letters keep their case).
constexpr char upper(char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch; }

inline constexpr uint16_t largest_count = 0xFFFF;  // CX of functions 3Fh and 40h
inline constexpr uint8_t drive_c = 2;              // the only drive, as function 19h numbers it

}  // namespace glimro::platform
