/*
 * Spot-checks glyphs against known characters, then takes each byte of 80h-FFh to its glyph and
 * back, which passes only if no two of them share a glyph.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace glimro::platform {
namespace {

TEST(Cp437, GlyphsOfThePcScreen) {
  const struct {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x0D, U'\u266A'}, {0x1F, U'\u25BC'},
               {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9E, U'\u20A7'},
               {0xB0, U'\u2591'}, {0xC4, U'\u2500'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xEC, U'\u221E'},
               {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(cp437_glyph(c.byte), c.glyph);
  }
}

TEST(Cp437, EveryHighByteComesBackFromItsGlyph) {
  // An int counter, since a uint8_t would wrap from FFh to 00h and the loop would never end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    auto back = cp437_from_unicode(cp437_glyph(static_cast<uint8_t>(b)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, b);
  }
  // No answer for a glyph below 80h, a Ctrl key's glyph (01h), or the euro sign, which the set
  // lacks.
  EXPECT_FALSE(cp437_from_unicode(U'A').has_value());
  EXPECT_FALSE(cp437_from_unicode(U'\u263A').has_value());
  EXPECT_FALSE(cp437_from_unicode(U'\u20AC').has_value());
}

TEST(Cp437, Utf8Encoding) {
  // One sample per UTF-8 length, one to four bytes: E9h splits into 00011 and 101001, giving C3h
  // A9h.
  const struct {
    char32_t c;
    const char* bytes;
  } cases[] = {{U'A', "A"}, {U'\u00E9', "\xc3\xa9"}, {U'\u2591', "\xe2\x96\x91"}, {U'\U0001F600', "\xf0\x9f\x98\x80"}};
  for (const auto& c : cases) {
    std::string out;
    append_utf8(out, c.c);
    EXPECT_EQ(out, c.bytes);
  }
}

}  // namespace
}  // namespace glimro::platform
