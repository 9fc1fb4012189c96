// The PC keyboard as a terminal sends it: bytes in, BIOS key codes out.
//
// A terminal sends a key as a byte (a character, or a control byte for a Ctrl
// key), as a UTF-8 sequence, or as an escape sequence (ECMA-48 control
// sequences after ESC [, single shifts after ESC O, ESC and a character for
// Alt, ESC and a key's own sequence for Alt with that key). KeyDecoder takes the bytes one at a time, in whatever
// chunks the terminal delivered them, and answers the keys the PC's keyboard BIOS would have queued for the same keys
// (pc_keys.h): scan code in the high byte, character code in the low byte. It also recognises the terminal's answer to
// a cursor position request, which arrives mixed with the keys typed ahead.
//
// Bytes 80h-FFh are read as UTF-8, whatever the locale says: terminals send
// it even where no UTF-8 locale is set. A byte that is not part of a
// well-formed UTF-8 sequence is the ISO 8859-1 character of its value, as
// a terminal set to that character set sends it. Either way a character
// code page 437 does not have types nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.h"

namespace glimro::platform {

// A cursor position as the terminal reports it, 1-based.
struct CursorReport {
  uint16_t row = 0;
  uint16_t column = 0;
};

// The cursor's shape as the terminal reports it: its DECSCUSR number, when
// the terminal knows the request.
struct CursorShapeReport {
  bool known = false;
  uint8_t shape = 0;
};

class KeyDecoder {
 public:
  // How long a lone ESC waits for more bytes before it counts as the Esc key.
  // Terminals send an escape sequence in one write, so its bytes arrive well
  // within this; a user cannot type ESC and then [ that fast.
  static constexpr std::chrono::milliseconds lone_escape_delay{50};

  struct Options {
    // The terminal's erase character (termios VERASE): the Backspace key.
    uint8_t erase = 0x7F;
    // LF is the number pad's Enter, not Ctrl-J: for a terminal that sends
    // the same byte for both, where the pad's Enter is the key meant.
    bool lf_is_pad_enter = false;
  };

  KeyDecoder() : KeyDecoder(Options{}) {}
  explicit KeyDecoder(Options options) : options_(options) {}

  void feed(uint8_t byte);
  void feed(std::span<const uint8_t> bytes);

  // The bytes fed so far end inside a sequence that more bytes may complete.
  [[nodiscard]] bool incomplete() const { return state_ != State::ground; }
  // No more bytes came within lone_escape_delay: a lone ESC is the Esc key,
  // ESC O is Alt-O; any other unfinished sequence is dropped.
  void time_out();

  [[nodiscard]] bool has_key() const { return !keys_.empty(); }
  // The oldest decoded key; has_key() must be true.
  KeyCode next_key();
  // Drops the decoded keys and any unfinished sequence.
  void clear();

  // From now on, the first ESC [ row ; column R is the terminal's answer to
  // ESC [ 6 n, not a key. It stays expected until one has come, so that an
  // answer arriving late is still not taken for a key.
  void expect_cursor_report() { report_expected_ = true; }
  // The answer, once it has come (answered once).
  std::optional<CursorReport> take_cursor_report();

  // From now on, ESC P starts the terminal's answer to DECRQSS for DECSCUSR
  // (ESC P 1 $ r Ps SP q ESC \, or ESC P 0 $ r ESC \ from a terminal that
  // does not know it), not Alt-P. A terminal answers in the order it was
  // asked, so when the shape is asked before the position, its answer comes
  // first or not at all: once the position has come, ESC P is Alt-P again.
  void expect_cursor_shape_report() { shape_expected_ = true; }
  // The answer, once it has come (answered once).
  std::optional<CursorShapeReport> take_cursor_shape_report();

  // Whether a byte of 20h-2Fh, which ECMA-48 makes an intermediate byte,
  // ends a sequence under way all the same: rxvt ends some of its keys'
  // sequences with $. True for the bytes that a key of the table ends with.
  static bool ends_sequence(uint8_t byte);

 private:
  enum class State : uint8_t { ground, escape, csi, linux_function, ss3, utf8, dcs, dcs_escape };

  void ground(uint8_t byte);
  void escape(uint8_t byte);
  void sequence(uint8_t byte);
  void utf8(uint8_t byte);
  // The bytes of the UTF-8 character under way, which it turned out not to
  // be, as ISO 8859-1 characters.
  void utf8_as_latin1();
  void push_character(char32_t c);
  // The control string after ESC P, up to ESC \.
  void control_string(uint8_t byte);
  void finish_control_string();
  // A complete ESC [ ... final (csi) or ESC O ... final (ss3).
  void finish_sequence(char introducer, uint8_t final);
  void push(KeyCode key) { keys_.push_back(key); }
  void start_sequence(State state);

  Options options_;
  State state_ = State::ground;
  std::deque<KeyCode> keys_;

  // The sequence under way: its parameter bytes and intermediate bytes.
  std::string parameters_;
  std::string intermediates_;
  bool malformed_ = false;  // too long, or bytes in the wrong order

  // An ESC came before the ESC that starts the sequence under way: the key
  // it ends in is held with Alt (a terminal's "meta sends escape" before a
  // key that sends a sequence of its own).
  bool alt_pending_ = false;

  // The UTF-8 character under way: its bytes so far, and how many it has.
  uint8_t utf8_bytes_[4] = {};
  int utf8_count_ = 0;
  int utf8_length_ = 0;

  bool report_expected_ = false;
  std::optional<CursorReport> report_;
  bool shape_expected_ = false;
  std::optional<CursorShapeReport> shape_report_;
};

}  // namespace glimro::platform
