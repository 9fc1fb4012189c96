/*
 * Runs take_string_field over a table of entered lines and compares whether each is accepted and,
 * if so, which field comes out.
 */
#include "support/field.h"

#include <gtest/gtest.h>

namespace glimro::support {
namespace {

struct Case {
  const char* line;
  // When false, field is only a filler and is not compared.
  bool accepted;
  const char* field;
};

TEST(StringField, TakesOneFieldOrRefusesTheLine) {
  const Case cases[] = {
      {"", true, ""},
      {"   ", true, ""},
      {"hello", true, "hello"},
      {"  two words  ", true, "two words"},
      {"a,b", false, ""},
      {",", false, ""},
      {"abc,", false, ""},
      {"\"a, b\"", true, "a, b"},
      {"  \"quoted\"   ", true, "quoted"},
      {"\"quoted\" word", false, ""},
      {"\"a\",b", false, ""},
      {"\"unclosed, with comma  ", true, "unclosed, with comma  "},
      {"say \"hi\"", true, "say \"hi\""},
      {"\"\"", true, ""},
      {"\xFE\x1A\x7F", true, "\xFE\x1A\x7F"},
  };
  for (const Case& c : cases) {
    auto got = take_string_field(c.line);
    EXPECT_EQ(got.has_value(), c.accepted) << "line [" << c.line << "]";
    // A line refused by mistake was already reported above; dereferencing its empty optional would
    // be undefined.
    if (got && c.accepted) {
      EXPECT_EQ(*got, c.field) << "line [" << c.line << "]";
    }
  }
}

}  // namespace
}  // namespace glimro::support
