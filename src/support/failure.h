// The failures that end the program. No operation returns an error: one that
// cannot do its work throws, and the driver shows the run-time failure report.
#pragma once

#include <cstdint>
#include <string_view>

namespace glimro::support {

// Failure numbers, as the run-time failure report's message table knows them.
enum class Failure : uint8_t {
  illegal_function_call = 5,
  out_of_memory = 7,
  device_timeout = 24,
  device_fault = 25,
  out_of_paper = 27,
  bad_file_name_or_number = 52,
  file_not_found = 53,
  bad_file_mode = 54,
  file_already_open = 55,
  device_io_error = 57,
  disk_full = 61,
  input_past_end_of_file = 62,
  bad_record_number = 63,
  bad_file_name = 64,
  too_many_files = 67,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  path_file_access_error = 75,
  path_not_found = 76,
};

// The message table: the text the report shows for each failure.
struct FailureText {
  Failure failure;
  std::string_view text;
};

inline constexpr FailureText failure_texts[] = {
    {Failure::illegal_function_call, "Illegal function call"},
    {Failure::out_of_memory, "Out of memory"},
    {Failure::device_timeout, "Device timeout"},
    {Failure::device_fault, "Device fault"},
    {Failure::out_of_paper, "Out of paper"},
    {Failure::bad_file_name_or_number, "Bad file name or number"},
    {Failure::file_not_found, "File not found"},
    {Failure::bad_file_mode, "Bad file mode"},
    {Failure::file_already_open, "File already open"},
    {Failure::device_io_error, "Device I/O error"},
    {Failure::disk_full, "Disk full"},
    {Failure::input_past_end_of_file, "Input past end of file"},
    {Failure::bad_record_number, "Bad record number"},
    {Failure::bad_file_name, "Bad file name"},
    {Failure::too_many_files, "Too many files"},
    {Failure::device_unavailable, "Device unavailable"},
    {Failure::permission_denied, "Permission denied"},
    {Failure::disk_not_ready, "Disk not ready"},
    {Failure::disk_media_error, "Disk-media error"},
    {Failure::path_file_access_error, "Path/File access error"},
    {Failure::path_not_found, "Path not found"},
};

// The text of a failure; a number with no row in the table is unprintable.
constexpr std::string_view failure_text(Failure failure) {
  for (const FailureText& row : failure_texts) {
    if (row.failure == failure) return row.text;
  }
  return "Unprintable error";
}

// Thrown by a step that fails; caught by the driver, which reports it.
struct StepFailure {
  Failure failure;
};

// Thrown by the pause when it reads a break key; caught by the driver.
struct BreakKey {};

[[noreturn]] inline void fail(Failure f) { throw StepFailure{f}; }

}  // namespace glimro::support
