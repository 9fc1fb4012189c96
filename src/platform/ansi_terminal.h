// A terminal that takes ECMA-48 control sequences (any VT100 descendant:
// xterm, the Linux console, a terminal emulator in a web page) as the PC's
// screen and keyboard: the primitives PcScreen draws with, written as bytes
// to a sink, and the bytes the terminal sends decoded into BIOS keys.
//
// It knows nothing of where the bytes go or come from: its host hands it a
// TerminalLine (the POSIX host its descriptors, a web page its terminal
// widget) and says what the terminal can do (AnsiTerminal::Options).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key_decoder.h"
#include "platform/pc_screen.h"

namespace glimro::platform {

// What the terminal would need put back if the program ended now.
struct TerminalModes {
  bool margins = false;        // a scroll region set (DECSTBM)
  bool pen = false;            // colours other than the terminal's own (SGR)
  bool shape = false;          // a cursor shape other than the terminal's own (DECSCUSR)
  bool cursor_hidden = false;  // DECTCEM
  // The terminal's own shape, as it reported it at the start (DECSCUSR's
  // number; 0, the terminal's default, when it did not say).
  uint8_t shape_found = 0;
  // The row the function-key line stands on, if the program drew one on
  // the last row; 0 for none.
  uint16_t key_line_row = 0;
  bool keypad = false;       // keypad transmit mode (DECCKM, DECKPAM)
  bool meta_escape = false;  // ESC before a key typed with Meta (xterm's mode 1036)
  // The lowest row of what the program drew, or of the cursor when it
  // stands inside a row: a restore that ends or stops the program leaves
  // the cursor at the start of the row below it. 0: where it stands.
  uint16_t end_row = 0;
};

// Room for the longest restore sequence.
inline constexpr size_t terminal_restore_size = 96;

// Writes into out the bytes that put back what modes says is set (the
// function-key line blanked, the cursor left where it is or taken to the
// start of the row below end_row), and answers
// their count. Allocates nothing and touches nothing else, so that a
// signal handler may call it.
size_t terminal_restore_sequence(const TerminalModes& modes, char (&out)[terminal_restore_size]);

// The window's size in columns and rows; 0 for what the host cannot tell.
struct TerminalSize {
  uint16_t columns = 0;
  uint16_t rows = 0;
};

// The host's end of the line to the terminal.
class TerminalLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Where the terminal's bytes come in: with the keys typed, or on an input
  // whose other bytes are no keys (the host reads no keys from it).
  enum class Input : uint8_t { keyboard, answers };

  struct Received {
    enum class Kind : uint8_t {
      bytes,        // count bytes came
      timed_out,    // none within the time given
      interrupted,  // none, for now; asking again may bring some
      gone,         // none will come: the terminal hung up or cannot be read
      // None: the screen changed behind the program (its window resized,
      // or the program stopped and continued while others used it). Its
      // size is to be asked again, and what was drawn may be gone.
      changed,
      // None: the program stopped and was continued. The screen changed as
      // above, and others may have drawn on it meanwhile.
      continued,
    };
    Kind kind = Kind::timed_out;
    size_t count = 0;
  };

  virtual ~TerminalLine() = default;

  // The sink: the bytes go out in one write, as far as the host can. While
  // they are on their way the terminal may be left in the modes of underway
  // (besides those in force before); once they are out, it is in those of
  // in_force. A host that puts the terminal back when the program is ended
  // needs to know; others need not.
  virtual void write(std::string_view bytes, const TerminalModes& underway, const TerminalModes& in_force) = 0;
  // Waits up to timeout_ms (-1: for as long as it takes) for bytes from the
  // input given, and puts up to size of them into into.
  virtual Received receive(Input from, uint8_t* into, size_t size, int timeout_ms) = 0;
  // Bytes typed and not yet received are dropped.
  virtual void discard_input() = 0;
  virtual TerminalSize size() = 0;
  virtual Clock::time_point now() = 0;
  virtual void sleep(uint32_t microseconds) = 0;
};

class AnsiTerminal final : public ScreenHost {
 public:
  struct Options {
    bool screen = true;    // the terminal shows what is written to the line
    bool keyboard = true;  // the keys typed on it are the program's
    // Where the answer to the position request comes in, if anywhere: with
    // the keys typed (so keys typed ahead arrive before it), or apart.
    enum class Answers : uint8_t { none, with_keys, apart };
    Answers answers = Answers::with_keys;
    bool utf8 = true;      // glyphs go out in UTF-8; otherwise in ASCII
    uint8_t erase = 0x7F;  // the byte the Backspace key sends
    // The cursor's shape is asked with its position, so that the end puts
    // back the shape the user had. Off for a terminal that would show the
    // request's text rather than take it.
    bool ask_shape = true;
    // While the program runs, the terminal is asked for the keypad's and
    // the cursor keys' application forms (what full-screen programs ask
    // for), and, with meta_sends_escape, to send ESC before a key typed
    // with Meta (Alt) instead of setting the character's eighth bit; both
    // are put back at every end and stop.
    bool keypad_transmit = false;
    bool meta_sends_escape = false;
    // The terminal sends LF for the number pad's Enter.
    bool lf_is_pad_enter = false;
    // Whether the terminal rewraps its rows when its width changes: after
    // such a resize the cursor is asked for, to find where the line went.
    // Some split rows for a narrower window but join none for a wider one.
    enum class Rewraps : uint8_t { no, both_ways, when_narrower };
    Rewraps rewraps = Rewraps::no;
  };

  // How long the terminal has to answer the position request; the answer
  // ends the wait at once. Local terminals answer within a millisecond, but
  // over a slow remote link the answer can take more than a second, and a
  // screen taken for one that never answered is cleared. A terminal that
  // never answers costs this wait once.
  static constexpr std::chrono::milliseconds answer_timeout{2000};

  // The line is kept by reference; nothing is asked of it before the first
  // call here.
  AnsiTerminal(TerminalLine& line, Options options);

  AfterChange after_change() override { return after_change_; }

  // At the end: what was drawn goes out, then what puts the colours, the
  // cursor's shape and its visibility back as the terminal had them; a
  // cursor left inside a row goes on to the start of the next, where a
  // shell's prompt is to start.
  void finish();

  // --- ScreenHost ---
  VideoState find_screen() override;
  void cursor_found(ScreenPosition at) override;
  void place_cursor(ScreenPosition at) override { cursor_ = at; }
  void set_cursor_shape(CursorShape shape) override;
  void clear_screen() override;
  void write_cell(ScreenPosition at, uint8_t ch, uint8_t attribute) override;
  void scroll_up(uint16_t top, uint16_t bottom) override;
  void beep() override { out_ += '\a'; }
  void present() override { flush(); }
  bool key_waiting() override;
  KeyCode read_key() override;
  std::optional<ScreenSize> await_key() override;
  void discard_typed_keys() override;
  void wait(uint32_t microseconds) override;

 private:
  std::optional<CursorReport> ask_cursor_position(bool with_shape);
  // After a continue, or a resize where the terminal rewraps: the cursor
  // asked for, and where the line is to be drawn now.
  void find_cursor_after_change(bool continued, bool wider);
  void move_to(ScreenPosition p);
  void set_pen(uint8_t attribute);
  void put_glyph(uint8_t ch);
  // Drawing of this many cells comes next (a scroll or a clear counts as
  // many): where the cursor may be shown, the first drawing since the last
  // write is where it would be hidden.
  void drawing(unsigned cells);
  // The cursor as the BIOS has it, after what was drawn: hidden before the
  // drawing where that redraws several cells, then placed and given the
  // BIOS's shape. Answers whether it was hidden on the way.
  bool settle_cursor();
  TerminalModes modes_in_force() const;
  // What was gathered goes out in one write, the cursor settled first; at
  // the end, with what puts the terminal back.
  void flush(bool at_end = false);

  // Takes what the terminal sent within timeout_ms (-1: until something
  // comes); false when the terminal is gone.
  bool take_input(int timeout_ms);
  void expire_lone_escape();
  // Waits until a key has been decoded or the terminal is gone; with
  // until_change, also until the screen changed. False for a change.
  bool wait_for_key(bool until_change);
  // After a change: the size asked again, and nothing the terminal shows
  // taken as known.
  ScreenSize take_change();

  TerminalLine& line_;
  const Options options_;

  std::string out_;  // drawn, not yet written
  bool margins_in_out_ = false;

  uint16_t columns_ = 80;
  uint16_t rows_ = 24;
  bool position_known_ = false;           // the terminal answered the position request
  std::optional<ScreenPosition> cursor_;  // where the BIOS's cursor stands, once the screen was looked at
  std::optional<ScreenPosition> shown_;   // where the terminal's cursor is, if known
  // The next row's first cell, right after a glyph went into the last
  // column and nothing moved the cursor since.
  std::optional<ScreenPosition> wraps_to_;
  int pen_ = -1;                              // attribute of the terminal's SGR state; -1 unknown
  CursorShape shape_ = CursorShape::startup;  // the BIOS's, shown at the next write
  // The terminal's cursor after what is written and gathered: shown or
  // hidden (DECTCEM), and its form (startup: the terminal's own, no
  // DECSCUSR of ours in force); nullopt where it is not known.
  std::optional<bool> cursor_shown_ = true;
  std::optional<CursorShape> form_ = CursorShape::startup;
  uint8_t shape_found_ = 0;  // the terminal's own, as it reported it
  // Where in out_ the drawing since the last write began, and how many
  // cells it drew; npos and 0 for none.
  size_t drawing_from_ = std::string::npos;
  unsigned cells_drawn_ = 0;
  TerminalModes written_;  // in force after the last write
  // What the program drew on the last row, one flag a column: the
  // function-key line, which an end by a signal or a stop removes.
  std::string last_row_drawn_;
  bool change_pending_ = false;  // the screen changed; await_key() tells it
  bool continued_ = false;       // ...and the program was stopped meanwhile
  AfterChange after_change_;
  bool shape_answered_ = false;  // the terminal told its own shape
  bool keys_set_ = false;        // keypad transmit mode and Meta's ESC asked for
  // The lowest row of the text window the program drew something on.
  uint16_t lowest_drawn_ = 0;

  KeyDecoder decoder_;
  bool keyboard_gone_ = false;  // the terminal hung up: no key will come
  TerminalLine::Clock::time_point last_input_;
};

}  // namespace glimro::platform
