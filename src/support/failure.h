// The failures that end the program. No operation returns an error: one that
// cannot do its work throws, and the driver shows the run-time failure report.
#pragma once

#include <cstdint>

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

// Thrown by a step that fails; caught by the driver, which reports it.
struct StepFailure {
  uint8_t number;
};

// Thrown by the pause when it reads a break key; caught by the driver.
struct BreakKey {};

[[noreturn]] inline void fail(Failure f) { throw StepFailure{static_cast<uint8_t>(f)}; }

}  // namespace glimro::support
