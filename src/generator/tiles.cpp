#include <array>
#include <cmath>

#include "generator/steps.h"

namespace glimro::generator {

// The tile block is bytes 0x1360A..0x15609 of the game: 256 records of 32
// bytes. The position and the counter are single-precision values, as the
// program always kept them; every value they take is whole and well below
// 2^24, so nothing is lost.
void copy_tile_block(Steps& s) {
  float position = 79371.0f;  // 1-based position of record 0
  float counter = 1.0f;
  std::array<uint8_t, 32> record{};
  while (counter <= 256.0f) {
    const auto at = static_cast<int32_t>(std::lrint(position));
    s.at(site::read_record).channels.positioned_read(1, at, record);
    s.at(site::select_tiles).print.select_channel(2);
    s.at(site::record_string);
    const auto bytes = support::buffer_to_string(record, record.size());
    s.at(site::print_record).print.print(bytes);
    s.at(site::end_record).print.end_print();
    position += 32.0f;
    counter += 1.0f;
  }
}

}  // namespace glimro::generator
