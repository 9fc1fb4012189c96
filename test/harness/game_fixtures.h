// The game and what the program makes of it, the same for every suite that
// runs the program: a game executable whose bytes tell where they stand, its
// tile block, the patch script, and the run-time failure report.
#pragma once

#include <cstddef>
#include <string>

namespace glimro::fixtures {

inline constexpr size_t game_length = 100644;  // the only length accepted
inline constexpr size_t tile_offset = 0x1360A;
inline constexpr size_t tile_length = 8192;

// A game of the given length whose bytes differ from their neighbours, so
// that a block copied from the wrong place cannot pass. Where the tile block
// fits, it holds the bytes that text handling would change (00, 0A, 0D, 1A)
// inside and at both of its ends, with marks just before and just after it.
inline std::string game_bytes(size_t length = game_length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  if (length > tile_offset + tile_length) {
    const char specials[] = {0x00, 0x0A, 0x0D, 0x1A, 0x0D, 0x0A, 0x1A, 0x00};
    for (size_t k = 0; k < sizeof specials; ++k) bytes[tile_offset + 100 + k] = specials[k];
    bytes[tile_offset] = 0x1A;
    bytes[tile_offset + tile_length - 1] = 0x0D;
    bytes[tile_offset - 1] = 'B';            // just before the block
    bytes[tile_offset + tile_length] = 'A';  // just after it
  }
  return bytes;
}

// What TILES.TLI must hold after a run on this game.
inline std::string tile_block_of(const std::string& game) { return game.substr(tile_offset, tile_length); }

// What PAT.TXT must hold after a run: 68 bytes.
inline const std::string patch_script =
    "\r\n"
    "#'Patch' the tiles for Keen 1.34:\r\n"
    "%patchfile $1340A \"TILES.TLI\"\r\n";

// The line of the run-time failure report: the failure's text and the
// address of the failing call, "segment:offset" in hexadecimal.
inline std::string report_line(const std::string& text, const std::string& address) {
  return text + " in module GLIMRO   at address " + address;
}

// The report as the program writes it, the line between two line ends.
inline std::string report_at(const std::string& text, const std::string& address) {
  return "\r\n" + report_line(text, address) + "\r\n";
}

// The report of the call at this offset of the program's code segment, 1000h.
inline std::string report(const std::string& text, const std::string& offset) {
  return report_at(text, "1000:" + offset);
}

}  // namespace glimro::fixtures
