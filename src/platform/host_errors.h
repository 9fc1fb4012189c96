// What a failed host call means to a DOS program: the one place where errno
// values, and the few conditions the layer detects itself, become DOS error
// codes, extended errors and critical errors.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace glimro::platform::host {

// The DOS function a host call was made for. Some host conditions mean
// different things to different functions (ENOENT on open: no such file; on
// create: the directory went away).
enum class Operation : uint8_t {
  open,            // 3Dh, the name lookup included
  create,          // 3Ch
  read,            // 3Fh
  write,           // 40h, the cut of an empty write included
  seek,            // 42h
  close,           // 3Eh
  device_control,  // 44h
};

// Conditions the layer finds by looking at what it opened rather than in
// errno. Negative, so they never meet an errno value.
namespace condition {
inline constexpr int directory_as_file = -1;       // the name is a directory
inline constexpr int no_write_permission = -2;     // no write bit in the mode
inline constexpr int wrong_direction = -3;         // open, but not for this transfer
inline constexpr int handle_out_of_range = -4;     // descriptor beyond 16 bits
inline constexpr int write_protected_handle = -5;  // opened on a read-only filesystem
inline constexpr int no_such_directory = -6;       // a directory of the path is missing
}  // namespace condition

// Where a critical error struck, as DOS tells the INT 24h handler.
enum class Place : uint8_t {
  handle,  // where the handle concerned leads (a disk when there is none)
  disk,
  device,  // a character device
};

// What the layer does about a host condition.
struct Verdict {
  enum class Kind : uint8_t {
    error,           // the DOS call fails with `code`; function 59h reports `extended`
    critical,        // DOS calls INT 24h with critical code `code`, at `place`
    short_count,     // a write ends early with the count written so far
    retry,           // the host call is made again
    wait,            // wait until the descriptor is ready, then make it again
    no_effect,       // the DOS call succeeds without changing anything
    open_read_only,  // open read-only underneath; writes then meet a write-protected disk
    wrap_position,   // the file pointer wraps around 32 bits
  };
  Kind kind = Kind::error;
  uint16_t code = dos_error::access_denied;
  uint16_t extended = dos_error::access_denied;
  Place place = Place::handle;
};

// The verdict on `condition` (an errno value or one of `condition`) met by
// a host call made for `operation`.
Verdict judge(int condition, Operation operation);

// What DOS hands the INT 24h handler for critical code `code` met during
// `operation` at `place` (never Place::handle: the caller has resolved it).
Critical critical_for(uint8_t code, Operation operation, Place place);

// What function 59h reports after a critical error: DOS numbers the extended
// errors of critical codes 00h to 0Ch from 13h on.
constexpr uint16_t extended_error_of_critical(uint8_t code) { return uint16_t(0x13 + code); }

}  // namespace glimro::platform::host
