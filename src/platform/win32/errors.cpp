#include "platform/win32/errors.h"

namespace glimro::platform::host {
namespace {

constexpr DWORD any_condition = 0xFFFFFFFF;
constexpr DWORD error_disk_quota_exceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, not in every SDK's headers

using K = Verdict::Kind;

namespace e = dos_error;
namespace c = critical_code;

// The first row that names the condition and the operation decides.
//
// Windows kept DOS's own numbers for its errors, so most rows say what DOS
// said: a missing name is "file not found", a missing directory "path not
// found", the read-only attribute and a directory opened as a file "access
// denied", and a sharing or lock violation is access denied that function
// 59h explains as 20h or 21h. Errors 19 to 31 are the codes DOS handed the
// INT 24h handler, 0 to 0Ch, plus 19: the hardware faults.
//
// Where Windows goes further: a full disk or quota is no DOS error at all,
// the write is short (at create: a full directory, "cannot make directory
// entry"); a pipe whose reader has gone takes no more bytes, like a full
// disk, and one whose writer has gone is at its end.
constexpr Row<DWORD> table[] = {
    // The name lookup.
    {ERROR_FILE_NOT_FOUND, op_open, error(e::file_not_found)},
    {ERROR_FILE_NOT_FOUND, op_create, error(e::path_not_found)},  // the directory went away
    {ERROR_PATH_NOT_FOUND, op_named, error(e::path_not_found)},
    {ERROR_INVALID_NAME, op_named, error(e::path_not_found)},
    {ERROR_BAD_PATHNAME, op_named, error(e::path_not_found)},
    {ERROR_FILENAME_EXCED_RANGE, op_named, error(e::path_not_found)},
    {ERROR_DIRECTORY, op_named, error(e::path_not_found)},
    {ERROR_CANT_RESOLVE_FILENAME, op_named, error(e::path_not_found)},  // a loop of links

    // Refusals.
    {ERROR_ACCESS_DENIED, op_any, error(e::access_denied)},
    {ERROR_DELETE_PENDING, op_named, error(e::access_denied)},
    {ERROR_SHARING_VIOLATION, op_any, error(e::access_denied, e::sharing_violation)},
    {ERROR_LOCK_VIOLATION, op_any, error(e::access_denied, e::lock_violation)},
    {ERROR_USER_MAPPED_FILE, op_any, error(e::access_denied, e::sharing_violation)},
    {ERROR_FILE_EXISTS, op_create, act(K::name_taken)},  // made meanwhile
    {ERROR_ALREADY_EXISTS, op_create, error(e::access_denied)},

    // Handles.
    {ERROR_TOO_MANY_OPEN_FILES, op_any, error(e::too_many_open_files)},
    {ERROR_INVALID_HANDLE, op_any, error(e::invalid_handle)},

    // Full disks, and pipes with nobody at the other end.
    {ERROR_DISK_FULL, op_write, act(K::short_count)},
    {ERROR_HANDLE_DISK_FULL, op_write, act(K::short_count)},
    {error_disk_quota_exceeded, op_write, act(K::short_count)},
    {ERROR_FILE_TOO_LARGE, op_write, act(K::short_count)},
    {ERROR_DISK_FULL, op_create, error(e::access_denied, e::cannot_make_entry)},
    {ERROR_HANDLE_DISK_FULL, op_create, error(e::access_denied, e::cannot_make_entry)},
    {error_disk_quota_exceeded, op_create, error(e::access_denied, e::cannot_make_entry)},
    {ERROR_BROKEN_PIPE, op_write, act(K::short_count)},
    {ERROR_NO_DATA, op_write, act(K::short_count)},
    {ERROR_PIPE_NOT_CONNECTED, op_write, act(K::short_count)},
    {ERROR_BROKEN_PIPE, op_read, act(K::end_of_file)},
    {ERROR_PIPE_NOT_CONNECTED, op_read, act(K::end_of_file)},
    {ERROR_HANDLE_EOF, op_read, act(K::end_of_file)},

    // The file pointer. A move before the start is no error to DOS, which
    // keeps the pointer as an unsigned 32-bit number.
    {ERROR_NEGATIVE_SEEK, op_seek, act(K::wrap_position)},

    // Write-protected disks: DOS opens files on one for writing and fails at
    // the first write, through INT 24h.
    {ERROR_WRITE_PROTECT, op_open, act(K::open_read_only)},
    {ERROR_WRITE_PROTECT, op_any, critical(c::write_protected, Place::disk)},

    // The other hardware faults, DOS's numbers as they are.
    {ERROR_BAD_UNIT, op_any, critical(c::unknown_unit)},
    {ERROR_NOT_READY, op_any, critical(c::not_ready)},
    {ERROR_BAD_COMMAND, op_any, critical(c::unknown_command)},
    {ERROR_CRC, op_any, critical(c::crc_error)},
    {ERROR_SEEK, op_any, critical(c::seek_error)},
    {ERROR_NOT_DOS_DISK, op_any, critical(c::unknown_media)},
    {ERROR_SECTOR_NOT_FOUND, op_any, critical(c::sector_not_found)},
    {ERROR_OUT_OF_PAPER, op_any, critical(c::out_of_paper)},
    {ERROR_WRITE_FAULT, op_any, critical(c::write_fault)},
    {ERROR_READ_FAULT, op_any, critical(c::read_fault)},
    {ERROR_GEN_FAILURE, op_any, critical(c::general_failure)},
    // What Windows added for the same faults. Open reads the directory,
    // the others write.
    {ERROR_NO_MEDIA_IN_DRIVE, op_any, critical(c::not_ready, Place::disk)},
    {ERROR_UNRECOGNIZED_MEDIA, op_any, critical(c::unknown_media, Place::disk)},
    {ERROR_IO_DEVICE, op_read | op_open | op_seek | op_control, critical(c::read_fault)},
    {ERROR_IO_DEVICE, op_any, critical(c::write_fault)},
    {ERROR_DEVICE_NOT_CONNECTED, op_any, critical(c::not_ready)},
    {ERROR_DEV_NOT_EXIST, op_any, critical(c::not_ready)},
    // A DOS device name: DOS always had the device, which then was not ready.
    {condition::device_missing, op_named, critical(c::not_ready, Place::device)},

    // A wait for the standard input that a break key ended: the read is made
    // again, once the break key is read.
    {condition::break_key, op_read, act(K::retry)},

    {ERROR_NOT_ENOUGH_MEMORY, op_any, error(e::insufficient_memory)},
    {ERROR_OUTOFMEMORY, op_any, error(e::insufficient_memory)},

    // Anything else: the pointer and the device word were not to be had
    // (invalid function); a file that cannot be opened, read, written or
    // closed is access denied.
    {any_condition, op_seek | op_control, error(e::invalid_function)},
    {any_condition, op_any, error(e::access_denied)},
};

}  // namespace

Verdict judge(DWORD condition, Operation operation) {
  return first_verdict(table, condition, any_condition, operation);
}

}  // namespace glimro::platform::host
