#include "platform/web/errors.h"

namespace glimro::platform::host {
namespace {

constexpr int any_condition = 0;

using K = Verdict::Kind;

namespace c = critical_code;
namespace e = dos_error;
namespace w = web_condition;

// The first row that names the condition and the operation decides.
//
// How the browser's conditions stand for DOS's:
// - The game's folder is drive C:. A name missing from it is "file not
//   found"; a folder of the path missing, or a file where a folder should
//   be, is "path not found".
// - A folder the user let the page read but not write is a write-protected
//   disk: DOS opens its files for writing and fails at the first write, or at
//   a create, through INT 24h. Files have no read-only attribute here.
// - A file another tab or worker holds (the lock of a sync access handle or
//   of an exclusive writer) is what DOS's sharing checks refused: access
//   denied, reported by function 59h as a sharing violation. So is a file
//   changed by someone else while the program had it open.
// - A full disk or quota is no DOS error at all: the write is short. At a
//   create it is a full directory: access denied, extended error "cannot make
//   directory entry".
// - A file that goes away from the folder while open is a disk taken out of
//   the drive: not ready, through INT 24h. A file the browser cannot read is
//   a read fault; a write it gave up, a write fault.
constexpr Row<int> table[] = {
    {w::not_found, op_open, error(e::file_not_found)},
    {w::not_found, op_create, error(e::path_not_found)},  // the folder went away
    {w::not_found, op_any, critical(c::not_ready, Place::disk)},
    {w::no_such_directory, op_named, error(e::path_not_found)},
    {w::type_mismatch, op_named, error(e::access_denied)},
    {w::name_taken, op_create, act(K::name_taken)},

    {w::not_allowed, op_create | op_write | op_close, critical(c::write_protected, Place::disk)},
    {w::not_allowed, op_any, error(e::access_denied)},
    {w::no_modification, op_any, error(e::access_denied, e::sharing_violation)},
    {w::invalid_state, op_any, error(e::access_denied, e::sharing_violation)},
    {w::wrong_direction, op_read | op_write, error(e::access_denied)},

    {w::quota_exceeded, op_write, act(K::short_count)},
    {w::quota_exceeded, op_create, error(e::access_denied, e::cannot_make_entry)},

    // A move before the start is no error to DOS, which keeps the pointer
    // as an unsigned 32-bit number.
    {w::before_start, op_seek, act(K::wrap_position)},
    {w::not_open, op_any, error(e::invalid_handle)},

    {w::not_readable, op_open | op_read, critical(c::read_fault, Place::disk)},
    {w::aborted, op_open | op_read, critical(c::read_fault, Place::disk)},
    {w::aborted, op_create | op_write | op_close, critical(c::write_fault, Place::disk)},

    {w::security, op_any, error(e::access_denied)},
    {w::bad_name, op_named, error(e::access_denied)},

    // Anything else: a file that cannot be opened, read, written or closed
    // is access denied.
    {any_condition, op_seek | op_control, error(e::invalid_function)},
    {any_condition, op_any, error(e::access_denied)},
};

}  // namespace

Verdict judge(int condition, Operation operation) { return first_verdict(table, condition, any_condition, operation); }

}  // namespace glimro::platform::host
