// What the program's steps run with, and where each of its calls stands.
#pragma once

#include <cstdint>

#include "support/channels.h"
#include "support/console.h"
#include "support/printing.h"

namespace glimro::generator {

// The failure report shows where the failing call was made: a code segment
// and the offset just after the call. This build's code has no such
// layout, so each call site of the program has a fixed number of its own,
// in the order in which the calls stand in the program.
inline constexpr uint16_t code_segment = 0x1000;

namespace site {
inline constexpr uint16_t open_game = 0x0031;
inline constexpr uint16_t game_length = 0x003E;
inline constexpr uint16_t first_advice = 0x0059;
inline constexpr uint16_t second_advice = 0x0067;
inline constexpr uint16_t pause = 0x006C;
inline constexpr uint16_t end_rejected = 0x0071;
inline constexpr uint16_t open_tiles = 0x0086;
inline constexpr uint16_t open_script = 0x009B;
inline constexpr uint16_t close_all = 0x00A5;
inline constexpr uint16_t end_work = 0x00AA;

inline constexpr uint16_t read_record = 0x00E1;
inline constexpr uint16_t select_tiles = 0x00E9;
inline constexpr uint16_t record_string = 0x00F6;
inline constexpr uint16_t print_record = 0x00FB;
inline constexpr uint16_t end_record = 0x0100;

inline constexpr uint16_t select_script_1 = 0x0131;
inline constexpr uint16_t script_line_1 = 0x013A;
inline constexpr uint16_t select_script_2 = 0x0142;
inline constexpr uint16_t script_line_2 = 0x014B;
inline constexpr uint16_t select_script_3 = 0x0153;
inline constexpr uint16_t script_command = 0x015C;
inline constexpr uint16_t script_quote_1 = 0x0164;
inline constexpr uint16_t script_print_quote_1 = 0x0169;
inline constexpr uint16_t script_file_name = 0x0172;
inline constexpr uint16_t script_quote_2 = 0x017A;
inline constexpr uint16_t script_line_3 = 0x017F;
}  // namespace site

struct Steps {
  support::Channels& channels;
  support::Printer& print;
  support::Console& console;
  uint16_t& site;  // the call under way, which a failure reports

  Steps& at(uint16_t call_site) {
    site = call_site;
    return *this;
  }
};

// Copies the tile block of the game on channel 1 into channel 2.
void copy_tile_block(Steps& s);
// Prints the patch script to channel 3.
void write_patch_script(Steps& s);

}  // namespace glimro::generator
