// What a failed Win32 call means to a DOS program: the one place where
// Windows error codes, and the few conditions the layer detects itself,
// become DOS error codes, extended errors and critical errors.
#pragma once

#include <windows.h>

#include "platform/error_table.h"
#include "platform/platform.h"

namespace glimro::platform::host {

// Conditions the layer finds itself, by looking at what it opened. Bit 29
// is the one Windows leaves to applications for their own error codes, so
// these never meet a Windows error.
namespace condition {
inline constexpr DWORD own = 0x20000000;
inline constexpr DWORD device_missing = own | 3;  // a DOS device name with no device behind it
inline constexpr DWORD break_key = own | 4;       // a wait for input that a break key ended
}  // namespace condition

// The verdict on `condition` (a Windows error code or one of `condition`)
// met by a host call made for `operation`.
Verdict judge(DWORD condition, Operation operation);

}  // namespace glimro::platform::host
