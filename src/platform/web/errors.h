// What a failed browser call means to a DOS program: the one place where the
// conditions the page's file system reports, and the few the layer finds
// itself, become DOS error codes, extended errors and critical errors.
#pragma once

#include <cstdint>

#include "platform/error_table.h"

namespace glimro::platform::host {

// The browser's conditions, by the names of the DOMExceptions its file
// system rejects with (web/folder.js hands them over by these numbers), and
// those the layer finds itself.
namespace web_condition {
inline constexpr int not_found = 1;           // NotFoundError: no such entry, or it went away
inline constexpr int type_mismatch = 2;       // TypeMismatchError: a folder where a file was named
inline constexpr int not_allowed = 3;         // NotAllowedError: the user has not let the page write
inline constexpr int no_modification = 4;     // NoModificationAllowedError: held by another (a lock)
inline constexpr int quota_exceeded = 5;      // QuotaExceededError: the disk or the origin's quota is full
inline constexpr int invalid_state = 6;       // InvalidStateError: changed by another since it was read
inline constexpr int not_readable = 7;        // NotReadableError: the browser could not read the file
inline constexpr int security = 8;            // SecurityError: a place the browser keeps the page out of
inline constexpr int bad_name = 9;            // TypeError: a name the browser's file system refuses
inline constexpr int aborted = 10;            // AbortError: the browser gave the operation up
inline constexpr int other = 11;              // any other rejection
inline constexpr int no_such_directory = 12;  // the layer: a folder of the path is missing
inline constexpr int wrong_direction = 13;    // the layer: a transfer the file was not opened for
inline constexpr int before_start = 14;       // the layer: a move of the file pointer before the start
inline constexpr int not_open = 15;           // the layer: no such file open
inline constexpr int name_taken = 16;         // the folder: a make of a name there already
}  // namespace web_condition

// The verdict on `condition` (one of web_condition) met by a call made for
// `operation`.
Verdict judge(int condition, Operation operation);

}  // namespace glimro::platform::host
