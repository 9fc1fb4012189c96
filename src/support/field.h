// The string field that the pause takes from an entered line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glimro::support {

// The one string field of line, or nothing when the line holds more than
// one field (a comma outside double quotes, text after a closing quote).
std::optional<std::string> take_string_field(std::string_view line);

}  // namespace glimro::support
