// The PC's character set, code page 437: the glyphs its text screen shows
// for each byte, and the bytes of the characters a terminal sends (in UTF-8
// or ISO 8859-1) or a Unicode host shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace glimro::platform {

// The character the PC's text screen shows for a CP437 byte, as a Unicode
// scalar value: the smileys, card suits and arrows for 01h-1Fh, the house for
// 7Fh, the accented letters, box drawing and Greek of 80h-FFh. 00h shows as a
// blank, as on the PC.
char32_t cp437_glyph(uint8_t byte);

// The CP437 byte of 80h-FFh whose glyph is this character, if there is one.
// The glyphs of 01h-1Fh and 7Fh are not looked up: as keys those bytes are
// Ctrl keys (01h is Ctrl-A, 0Dh Enter), which a typed smiley or musical note
// must not become.
std::optional<uint8_t> cp437_from_unicode(char32_t c);

// The UTF-8 encoding of c, appended to out.
void append_utf8(std::string& out, char32_t c);

}  // namespace glimro::platform
