// The terminal key decoder on any bytes a terminal may send, in reads of any
// size, with pauses between them.
//
// The input: an options byte (bit 0: LF is the number pad's Enter; bit 1: a
// cursor position report is expected; bits 2-3: the erase character, 7Fh,
// 08h, or the next byte), then reads, each a length byte (bits 0-5: how
// many bytes follow; bit 6: the lone-Esc delay passes after them; bit 7: the
// decoder is cleared after them) and its bytes.
//
// Beside the decoder runs a model of where sequences begin and end, taken
// from what the decoder reads: ESC [ and ESC O start control sequences of
// parameter bytes 20h-3Fh up to a final byte 40h-7Eh (or a byte of 20h-2Fh
// that a key of the decoder's table ends with, as rxvt's $; ESC [ [ and one
// more byte for the Linux console's function keys), ESC and one byte is Alt
// with a key, a control byte inside a sequence stands on its own, ESC or a byte
// of 80h-FFh cuts a sequence off, and a UTF-8 lead byte and its
// continuation bytes are one character (keys are UTF-8 whatever the
// locale). What must hold:
// - a printable ASCII byte that the model finds outside every sequence gives
//   exactly one key, at once: the key of the US keyboard that types it (or
//   Backspace, when it is the erase character); any other byte outside a
//   sequence gives exactly one key too; a byte of 80h-FFh that cuts off a
//   lone ESC gives the Esc key first;
// - every key is one that the PC's keyboard BIOS can answer; none is 0000h
//   (Ctrl-Break, which no terminal sends); a character code of 80h-FFh with
//   no scan code comes back from its own screen glyph;
// - no more keys than bytes; after the delay or a clear, no sequence is
//   under way; the delay outside a sequence gives no key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "property.h"

using glimro::fuzz::require;
using glimro::platform::KeyCode;
using glimro::platform::KeyDecoder;

namespace {

// The scan codes of the US keyboard, row by row: the key that types each
// printable character, shifted or not.
struct Row {
  uint8_t first_scan;
  const char* plain;
  const char* shifted;
};
constexpr Row us_rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

uint8_t scan_of(uint8_t ch) {
  for (const Row& r : us_rows) {
    for (int i = 0; r.plain[i]; ++i) {
      if (static_cast<uint8_t>(r.plain[i]) == ch || static_cast<uint8_t>(r.shifted[i]) == ch) {
        return static_cast<uint8_t>(r.first_scan + i);
      }
    }
  }
  return 0;
}

// Scan codes that the BIOS answers with character code 00h (or E0h for the
// enhanced keyboard's grey keys): Alt with a key, the function keys, the
// cursor block and the number pad, and their Shift, Ctrl and Alt forms.
bool extended_scan(uint8_t scan) {
  return scan == 0x01 || scan == 0x03 || (scan >= 0x0E && scan <= 0x1C) || (scan >= 0x1E && scan <= 0x29) ||
         (scan >= 0x2B && scan <= 0x35) || scan == 0x37 || (scan >= 0x3B && scan <= 0x44) ||
         (scan >= 0x47 && scan <= 0xA6);
}

// The keys of the number pad that type a character, Num Lock on: the digits
// and the point under the pad's scan codes, the operators, and the enhanced
// keyboard's / and Enter (Ctrl-Enter too) under scan code E0h.
bool pad_key(KeyCode key) {
  constexpr KeyCode pad[] = {0x4737, 0x4838, 0x4939, 0x4B34, 0x4C35, 0x4D36, 0x4F31, 0x5032, 0x5133,
                             0x5230, 0x532E, 0x372A, 0x4A2D, 0x4E2B, 0xE02F, 0xE00D, 0xE00A};
  for (KeyCode k : pad) {
    if (k == key) return true;
  }
  return false;
}

// The keys with a control character: Ctrl with a letter, and the keys that
// have a control character of their own.
bool control_key(KeyCode key) {
  const uint8_t ch = key & 0xFF;
  const uint8_t scan = key >> 8;
  if (ch >= 0x01 && ch <= 0x1A && scan == scan_of(static_cast<uint8_t>('a' + ch - 1))) return true;
  constexpr KeyCode own[] = {0x011B, 0x0E08, 0x0F09, 0x1C0D, 0x1C0A, 0x0E7F, 0x1A1B, 0x2B1C, 0x1B1D, 0x071E, 0x0C1F};
  for (KeyCode k : own) {
    if (k == key) return true;
  }
  return false;
}

bool bios_key(KeyCode key) {
  if (pad_key(key)) return true;
  const uint8_t ch = key & 0xFF;
  const uint8_t scan = key >> 8;
  if (ch == 0x00) return extended_scan(scan);
  if (scan == 0x00) {
    if (ch < 0x80) return false;
    return glimro::platform::cp437_from_unicode(glimro::platform::cp437_glyph(ch)) == ch;
  }
  if (ch == 0xE0) return extended_scan(scan);
  if (ch >= 0x20 && ch < 0x7F) return scan == scan_of(ch);
  return control_key(key);
}

// The keys a character gives: its code page 437 byte, or none where code
// page 437 has no such character.
int keys_of_character(char32_t c) { return glimro::platform::cp437_from_unicode(c) ? 1 : 0; }

// Where the bytes stand: outside any sequence, or inside one.
class Framing {
 public:
  explicit Framing(uint8_t erase) : erase_(erase) {}

  struct Taken {
    // How many keys the byte gives, with those of a UTF-8 character it cut
    // short (each byte of that an ISO 8859-1 character), where the model
    // knows; -1 where it does not.
    int keys = -1;
    // It cut off a lone ESC, or the last two of a row of them, each the
    // Esc key, which come first.
    int escapes_first = 0;
  };

  // Takes one byte; tells where it stands.
  Taken take(uint8_t b) {
    switch (state_) {
      case State::ground:
        return {ground(b), 0};
      case State::escape:
        if (b == '[') {
          state_ = State::csi_first;
        } else if (b == 'O') {
          state_ = State::sequence;
        } else if (b == 0x1B) {
          // The ESC before is the Esc key or Alt, as what follows tells;
          // one before that is the Esc key at once.
          ++escapes_;
        } else if (b >= 0x80) {
          const int escapes = (escapes_ > 0 ? 1 : 0) + 1;
          state_ = State::ground;
          return {ground(b), escapes};
        } else {
          state_ = State::ground;  // Alt with the key of this byte
        }
        return {};
      case State::csi_first:
      case State::sequence:
      case State::linux_function:
        if (b == 0x1B) {
          state_ = State::escape;  // a new sequence cuts this one off, Alt and all
          escapes_ = 0;
          return {};
        }
        if (b >= 0x80) {
          state_ = State::ground;
          return {ground(b), 0};
        }
        if (b < 0x20 || b == 0x7F) return {1, 0};  // a control byte stands alone
        if (state_ == State::csi_first && b == '[') {
          state_ = State::linux_function;
        } else if (b >= 0x40 || (state_ != State::linux_function && KeyDecoder::ends_sequence(b))) {
          state_ = State::ground;  // the final byte
        } else if (state_ == State::csi_first) {
          state_ = State::sequence;
        }
        return {};
      case State::utf8:
        return {utf8(b), 0};
    }
    return {};
  }

  void reset() {
    state_ = State::ground;
    escapes_ = 0;
  }
  bool in_sequence() const { return state_ != State::ground; }

 private:
  enum class State { ground, escape, csi_first, sequence, linux_function, utf8 };

  int ground(uint8_t b) {
    if (b == 0x1B) {
      state_ = State::escape;
      escapes_ = 0;
      return -1;
    }
    if (b < 0x80 || b == erase_) return 1;
    const int length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
    if (length == 1) return keys_of_character(b);  // ISO 8859-1
    lead_[0] = b;
    count_ = 1;
    length_ = length;
    state_ = State::utf8;
    return 0;
  }

  // A byte after a lead byte: a continuation byte in its range (so that no
  // character has two encodings, none is a surrogate or past U+10FFFF), or
  // the end of the character cut short.
  int utf8(uint8_t b) {
    uint8_t low = 0x80, high = 0xBF;
    if (count_ == 1) {
      if (lead_[0] == 0xE0) low = 0xA0;
      if (lead_[0] == 0xED) high = 0x9F;
      if (lead_[0] == 0xF0) low = 0x90;
      if (lead_[0] == 0xF4) high = 0x8F;
    }
    if (b < low || b > high) {
      int cut = 0;
      for (int i = 0; i < count_; ++i) cut += keys_of_character(lead_[i]);
      state_ = State::ground;
      const int own = ground(b);
      return own < 0 ? -1 : cut + own;
    }
    lead_[count_++] = b;
    if (count_ < length_) return 0;
    state_ = State::ground;
    char32_t c = lead_[0] & (0x7F >> length_);
    for (int i = 1; i < length_; ++i) c = c << 6 | (lead_[i] & 0x3F);
    return keys_of_character(c);
  }

  uint8_t erase_;
  State state_ = State::ground;
  uint8_t lead_[4] = {};  // the character's bytes so far
  int count_ = 0;
  int length_ = 0;
  int escapes_ = 0;  // ESCs after the first, in a row
};

std::string hex(KeyCode k) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", k);
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t at = 0;
  const uint8_t options_byte = data[at++];
  KeyDecoder::Options options;
  options.lf_is_pad_enter = (options_byte & 1) != 0;
  switch ((options_byte >> 2) & 3) {
    case 1:
      options.erase = 0x08;
      break;
    case 2:
      if (at < size) options.erase = data[at++];
      break;
    default:
      options.erase = 0x7F;
      break;
  }
  KeyDecoder decoder(options);
  if (options_byte & 2) decoder.expect_cursor_report();
  Framing framing(options.erase);

  size_t bytes_fed = 0;
  size_t keys_seen = 0;
  std::vector<KeyCode> keys;
  auto drain = [&] {
    keys.clear();
    while (decoder.has_key()) keys.push_back(decoder.next_key());
    for (KeyCode k : keys) {
      require(k != 0x0000, "no key is Ctrl-Break");
      require(bios_key(k), "every key is one the BIOS can answer", hex(k));
    }
    keys_seen += keys.size();
    require(keys_seen <= bytes_fed, "no more keys than bytes");
  };

  while (at < size) {
    const uint8_t header = data[at++];
    size_t length = header & 0x3F;
    if (length > size - at) length = size - at;
    for (size_t i = 0; i < length; ++i) {
      const uint8_t b = data[at++];
      const Framing::Taken taken = framing.take(b);
      decoder.feed(b);
      ++bytes_fed;
      drain();
      for (int i = 0; i < taken.escapes_first; ++i) {
        require(!keys.empty() && keys[0] == 0x011B, "a byte that cuts off ESC gives Esc first", hex(b));
        keys.erase(keys.begin());
      }
      if (taken.keys < 0) continue;
      require(keys.size() == size_t(taken.keys), "a byte outside every sequence gives the keys it stands for",
              hex(b) + " gave " + std::to_string(keys.size()));
      if (b >= 0x20 && b < 0x7F) {
        const KeyCode expected = b == options.erase ? KeyCode{0x0E08} : static_cast<KeyCode>(scan_of(b) << 8 | b);
        require(keys.back() == expected, "a printable byte outside every sequence types itself",
                hex(b) + " gave " + hex(keys.back()));
        require(!decoder.incomplete(), "after a printable byte no sequence is under way");
      }
    }
    if (header & 0x40) {
      const bool was_under_way = decoder.incomplete();
      decoder.time_out();
      framing.reset();
      drain();
      require(!decoder.incomplete(), "after the delay no sequence is under way");
      if (!was_under_way) require(keys.empty(), "the delay outside a sequence gives no key");
    }
    if (header & 0x80) {
      decoder.clear();
      framing.reset();
      require(!decoder.has_key() && !decoder.incomplete(), "a clear leaves nothing");
    }
    require(decoder.incomplete() == framing.in_sequence(),
            "the decoder is inside a sequence exactly when the bytes are");
  }

  if (auto report = decoder.take_cursor_report()) {
    require(report->row > 0 && report->column > 0, "a cursor report is 1-based");
  }
  return 0;
}
