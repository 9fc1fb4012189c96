#include "platform/error_table.h"

namespace glimro::platform::host {

Critical critical_for(uint8_t code, Operation operation, Place place) {
  // AH: bit 0 a write, bits 1-2 the area of the disk (2 the directory, 3 the
  // data), bits 3-5 Fail, Retry and Ignore allowed; bit 7 a character device.
  const bool writing = operation == Operation::write || operation == Operation::create || operation == Operation::close;
  const bool directory = operation == Operation::open || operation == Operation::create;
  uint8_t info = uint8_t(0x38 | (writing ? 0x01 : 0x00) | ((directory ? 2 : 3) << 1));
  // The device header's attribute word: bit 15 marks a character device; a
  // block device's word has neither it nor bit 7.
  uint16_t attribute = 0x0000;
  if (place == Place::device) {
    info |= 0x80;
    attribute = 0x8000;
  }
  return {code, info, attribute};
}

}  // namespace glimro::platform::host
