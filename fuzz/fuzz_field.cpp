// The string field that the pause takes from an entered line, on any line.
//
// The input is the line. What must hold:
// - a line of blanks only (or nothing) gives the empty field;
// - unquoted (the first non-blank is not a double quote): accepted exactly
//   when the line has no comma, and then the field is the line without its
//   leading and trailing blanks, so it never holds a comma and never starts
//   or ends with a blank;
// - quoted: accepted exactly when there is no closing double quote or only
//   blanks follow it; the field holds no double quote and stands in the line
//   right after the opening one, closed by the other or by the end;
// - an accepted field is a substring of the line, and taking it again (as it
//   stands when unquoted, in double quotes when it has none) gives it back;
// - blanks around a line change nothing, except after an unclosed quote,
//   where they belong to the field.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "property.h"
#include "support/field.h"

using glimro::fuzz::escaped;
using glimro::fuzz::require;
using glimro::support::take_string_field;

namespace {

std::string_view trim_blanks(std::string_view s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

bool only_blanks(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line = glimro::fuzz::as_text(data, size);
  const std::string shown = escaped(line);
  const std::optional<std::string> field = take_string_field(line);

  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    require(field && field->empty(), "a blank line gives the empty field", shown);
    return 0;
  }

  if (line[first] != '"') {
    const bool has_comma = line.find(',') != std::string_view::npos;
    require(field.has_value() == !has_comma, "an unquoted line is accepted exactly when it has no comma", shown);
    if (field) {
      require(field->find(',') == std::string::npos, "an unquoted field holds no comma", shown);
      require(*field == trim_blanks(line), "an unquoted field is the line less its outer blanks", shown);
    }
  } else {
    const size_t close = line.find('"', first + 1);
    const bool closed = close != std::string_view::npos;
    const bool accepted = !closed || only_blanks(line.substr(close + 1));
    require(field.has_value() == accepted,
            "a quoted line is accepted exactly when only blanks follow the closing quote", shown);
    if (field) {
      require(field->find('"') == std::string::npos, "a quoted field holds no double quote", shown);
      const std::string_view after_open = line.substr(first + 1);
      require(after_open.substr(0, field->size()) == *field, "a quoted field starts right after the opening quote",
              shown);
      const std::string_view rest = after_open.substr(field->size());
      require(closed ? rest.substr(0, 1) == "\"" : rest.empty(),
              "a quoted field ends at the closing quote or at the end of the line", shown);
    }
  }

  if (field) {
    require(line.find(*field) != std::string_view::npos, "the field is a substring of the line", shown);
    if (line[first] != '"') {
      require(take_string_field(*field) == field, "taking an unquoted field again gives it back", shown);
    }
    if (field->find('"') == std::string::npos) {
      require(take_string_field("\"" + *field + "\"") == field, "a field in double quotes gives itself back", shown);
    }
  }

  const bool open_quote = line[first] == '"' && line.find('"', first + 1) == std::string_view::npos;
  const std::string padded_front = "  " + std::string(line);
  require(take_string_field(padded_front) == field, "leading blanks change nothing", shown);
  if (!open_quote) {
    const std::string padded = padded_front + "   ";
    require(take_string_field(padded) == field, "blanks around a line change nothing", shown);
  }
  return 0;
}
