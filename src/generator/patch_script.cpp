#include "generator/steps.h"

namespace glimro::generator {

// Three lines for the patching tool: put TILES.TLI back at image offset
// $1340A, which is the tile block's file offset less the 512-byte header.
void write_patch_script(Steps& s) {
  s.at(site::select_script_1).print.select_channel(3);
  s.at(site::script_line_1).print.print_line("");

  s.at(site::select_script_2).print.select_channel(3);
  s.at(site::script_line_2).print.print_line("#'Patch' the tiles for Keen 1.34:");

  s.at(site::select_script_3).print.select_channel(3);
  s.at(site::script_command).print.print("%patchfile $1340A ");
  s.at(site::script_quote_1);
  const auto quote = support::single_character_string(34);
  s.at(site::script_print_quote_1).print.print(quote);
  s.at(site::script_file_name).print.print("TILES.TLI");
  s.at(site::script_quote_2);
  const auto closing = support::single_character_string(34);
  s.at(site::script_line_3).print.print_line(closing);
}

}  // namespace glimro::generator
