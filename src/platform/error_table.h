// What a failed host call means to a DOS program, in the terms both hosts'
// error tables use: the DOS function the call was made for, and the verdict
// on the condition it met. Each host has its own table (posix/errors.cpp
// for errno, win32/errors.cpp for the Windows error codes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace glimro::platform::host {

// The DOS function a host call was made for. Some host conditions mean
// different things to different functions (a missing name on open: no such
// file; on create: the directory went away).
enum class Operation : uint8_t {
  open,            // 3Dh, the name lookup included
  create,          // 3Ch
  read,            // 3Fh
  write,           // 40h, the cut of an empty write included
  seek,            // 42h
  close,           // 3Eh
  device_control,  // 44h
};

// Sets of operations, for the rows of an error table.
enum : uint8_t {
  op_open = 1 << 0,
  op_create = 1 << 1,
  op_read = 1 << 2,
  op_write = 1 << 3,
  op_seek = 1 << 4,
  op_close = 1 << 5,
  op_control = 1 << 6,
  op_named = op_open | op_create,
  op_transfer = op_read | op_write,
  op_any = 0x7F,
};

constexpr uint8_t bit_of(Operation operation) { return uint8_t(1u << unsigned(operation)); }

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
    end_of_file,     // a read gives no byte
    retry,           // the host call is made again
    wait,            // wait until the descriptor is ready, then make it again
    no_effect,       // the DOS call succeeds without changing anything
    open_read_only,  // open read-only underneath; writes then meet a write-protected disk
    wrap_position,   // the file pointer wraps around 32 bits
    name_taken,      // a make found the name made meanwhile: the create looks again
  };
  Kind kind = Kind::error;
  uint16_t code = dos_error::access_denied;
  uint16_t extended = dos_error::access_denied;
  Place place = Place::handle;
};

// What function 59h reports after a critical error: DOS numbers the extended
// errors of critical codes 00h to 0Ch from 13h on.
constexpr uint16_t extended_error_of_critical(uint8_t code) { return uint16_t(0x13 + code); }

// The verdicts an error table is written in.
constexpr Verdict error(uint16_t code, uint16_t extended) {
  return {Verdict::Kind::error, code, extended, Place::handle};
}
constexpr Verdict error(uint16_t code) { return error(code, code); }
constexpr Verdict critical(uint8_t code, Place place = Place::handle) {
  return {Verdict::Kind::critical, code, extended_error_of_critical(code), place};
}
constexpr Verdict act(Verdict::Kind kind) { return {kind, dos_error::none, dos_error::none, Place::handle}; }

// A row of an error table: a host condition (or the table's "any"), the
// operations it applies to, and the verdict.
template <class Condition>
struct Row {
  Condition condition;
  uint8_t operations;
  Verdict verdict;
};

// What DOS hands the INT 24h handler for critical code `code` met during
// `operation` at `place` (never Place::handle: the caller has resolved it).
Critical critical_for(uint8_t code, Operation operation, Place place);

// The verdict of the first row that names the condition and the operation;
// a table ends with a row for any condition and any operation.
template <class Condition, size_t N>
constexpr Verdict first_verdict(const Row<Condition> (&table)[N], Condition condition, Condition any,
                                Operation operation) {
  const uint8_t bit = bit_of(operation);
  for (const Row<Condition>& row : table) {
    if ((row.operations & bit) != 0 && (row.condition == condition || row.condition == any)) {
      return row.verdict;
    }
  }
  return error(dos_error::access_denied);
}

}  // namespace glimro::platform::host
