/*
 * Skips leading blanks, takes a quoted or a bare field, then accepts the line only if nothing but
 * blanks follows.
 */
#include "support/field.h"

namespace glimro::support {

std::optional<std::string> take_string_field(std::string_view line) {
  size_t i = line.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::string();
  std::string field;
  if (line[i] == '"') {
    size_t close = line.find('"', i + 1);
    // Without a closing quote the rest of the line is the field, trailing blanks included.
    if (close == std::string_view::npos) return std::string(line.substr(i + 1));
    field = line.substr(i + 1, close - i - 1);
    i = close + 1;
  } else {
    size_t comma = line.find(',', i);
    if (comma == std::string_view::npos) comma = line.size();
    field = line.substr(i, comma - i);
    // For "," the field is empty: npos + 1 wraps to 0.
    field.erase(field.find_last_not_of(' ') + 1);
    i = comma;
  }
  i = line.find_first_not_of(' ', i);
  if (i != std::string_view::npos) return std::nullopt;
  return field;
}

}  // namespace glimro::support
