// What a failed host call means to a DOS program: the one place where errno
// values, and the few conditions the layer detects itself, become DOS error
// codes, extended errors and critical errors.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/error_table.h"

namespace glimro::platform::host {

// Conditions the layer finds by looking at what it opened rather than in
// errno. Negative, so they never meet an errno value.
namespace condition {
inline constexpr int wrong_direction = -3;  // open, but not for this transfer
}  // namespace condition

// The verdict on `condition` (an errno value or one of `condition`) met by
// a host call made for `operation`.
Verdict judge(int condition, Operation operation);

}  // namespace glimro::platform::host
