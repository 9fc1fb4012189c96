#include "platform/posix/errors.h"

#include <cerrno>
#include <climits>

namespace glimro::platform::host {
namespace {

constexpr int any_condition = INT_MIN;

using K = Verdict::Kind;

namespace e = dos_error;
namespace c = critical_code;

// The first row that names the condition and the operation decides.
//
// How the host's conditions stand for DOS's:
// - The name lookup: a missing last name is DOS's "file not found"; a missing
//   or non-directory directory, a name too long for the host and a loop of
//   symbolic links leave no path to follow, "path not found".
// - DOS's read-only attribute is a mode with no write bit; a directory opened
//   as a file and the host's own permission refusals are "access denied".
// - An executable being run (ETXTBSY), a file leased or a device held by
//   another process are what DOS's sharing checks refused: access denied,
//   reported by function 59h as a sharing violation.
// - No free descriptor is "too many open files" (no free handle).
// - A read-only filesystem is a write-protected disk: DOS opens files on one
//   for writing and fails at the first write, with INT 24h. A full disk or
//   quota is no DOS error at all: the write is short. At create it is a full
//   directory: access denied, extended error "cannot make directory entry".
// - Host I/O errors, missing media and devices with nothing behind them are
//   the hardware faults DOS reports through INT 24h.
constexpr Row<int> table[] = {
    // Interrupted by a signal. Linux has released the descriptor even when
    // close is interrupted, so that close succeeded; DOS calls are not
    // interrupted, so anything else is made again.
    {EINTR, op_close, act(K::no_effect)},
    {EINTR, op_any, act(K::retry)},
    // A descriptor someone left non-blocking: DOS waits for the device.
    // At open (always non-blocking, so as not to hang on a FIFO): a lease.
    {EAGAIN, op_transfer, act(K::wait)},
    {EAGAIN, op_named, error(e::access_denied, e::sharing_violation)},

    // The name lookup.
    {ENOENT, op_open, error(e::file_not_found)},
    {ENOENT, op_create, error(e::path_not_found)},  // the directory went away
    {ENOTDIR, op_named, error(e::path_not_found)},
    {ENAMETOOLONG, op_named, error(e::path_not_found)},
    {ELOOP, op_named, error(e::path_not_found)},

    // Refusals.
    {EISDIR, op_any, error(e::access_denied)},
    {EACCES, op_any, error(e::access_denied)},
    {EPERM, op_any, error(e::access_denied)},  // append-only, immutable, sealed
    {condition::wrong_direction, op_transfer, error(e::access_denied)},
    {ETXTBSY, op_any, error(e::access_denied, e::sharing_violation)},
    {EBUSY, op_named, error(e::access_denied, e::sharing_violation)},
    {EEXIST, op_create, act(K::name_taken)},  // made meanwhile, or a link to nowhere

    // Handles.
    {EMFILE, op_any, error(e::too_many_open_files)},
    {ENFILE, op_any, error(e::too_many_open_files)},
    {EBADF, op_any, error(e::invalid_handle)},

    // Write-protected disks and full ones. A pipe whose reader has gone
    // takes no more bytes, like a full disk (SIGPIPE is ignored).
    {EROFS, op_open, act(K::open_read_only)},
    {EROFS, op_any, critical(c::write_protected, Place::disk)},
    {ENOSPC, op_write, act(K::short_count)},
    {EDQUOT, op_write, act(K::short_count)},
    {EFBIG, op_write, act(K::short_count)},  // the file's size limit
    {EPIPE, op_write, act(K::short_count)},
    {ENOSPC, op_create, error(e::access_denied, e::cannot_make_entry)},
    {EDQUOT, op_create, error(e::access_denied, e::cannot_make_entry)},

    // The file pointer. Pipes and terminals have none: DOS ignores a move on
    // a character device. A move before the start is no error to DOS, which
    // keeps the pointer as an unsigned 32-bit number.
    {ESPIPE, op_seek, act(K::no_effect)},
    {EINVAL, op_seek, act(K::wrap_position)},

    // Hardware faults. Open reads the directory, the others write.
    {EIO, op_read | op_open | op_seek | op_control, critical(c::read_fault, Place::handle)},
    {EIO, op_any, critical(c::write_fault, Place::handle)},
    // A device node with no device behind it, a FIFO with no reader.
    {ENXIO, op_named, critical(c::not_ready, Place::device)},
    {ENXIO, op_any, critical(c::not_ready, Place::handle)},
    {ENODEV, op_named, critical(c::not_ready, Place::device)},
    {ENODEV, op_any, critical(c::not_ready, Place::handle)},
#ifdef ENOMEDIUM
    {ENOMEDIUM, op_any, critical(c::not_ready, Place::disk)},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, op_any, critical(c::unknown_media, Place::disk)},
#endif

    {ENOMEM, op_any, error(e::insufficient_memory)},

    // Anything else: the pointer and the device word were not to be had
    // (invalid function); a file that cannot be opened, read, written or
    // closed is access denied.
    {any_condition, op_seek | op_control, error(e::invalid_function)},
    {any_condition, op_any, error(e::access_denied)},
};

}  // namespace

Verdict judge(int condition, Operation operation) { return first_verdict(table, condition, any_condition, operation); }

}  // namespace glimro::platform::host
