// The PC's text screen and keyboard as the program meets them, once for
// every host: the video and keyboard BIOS (Bios) and the three things DOS
// does on the console (teletype output for function 06h, the keyboard flush
// of 0Ch, the two-step character read of 07h), over the few primitives a
// host's screen gives (ScreenHost).
//
// What lives here is what the PC did, whatever shows it: where the cursor
// stands and how it is kept on the screen, the text window of rows 1 to
// R - 1 that a line feed scrolls (row R never does), the wrap after the last
// column, an extended key read through DOS as 00h and then its scan code.
// A host only draws, moves, scrolls and reads keys.
//
// Hosts: the POSIX terminal (through the ECMA-48 terminal of
// ansi_terminal.h), the Windows console, the tests' cells in memory.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host_console.h"
#include "platform/platform.h"

namespace glimro::platform {

// A place on the screen, 1-based.
struct ScreenPosition {
  uint16_t row = 1;
  uint16_t column = 1;
  bool operator==(const ScreenPosition&) const = default;
};

// A screen's size in columns and rows.
struct ScreenSize {
  uint16_t columns = 80;
  uint16_t rows = 25;
};

// What a host's screen and keyboard can do. Rows and columns given to it are
// on the screen (1 to R, 1 to W of what find_screen() answered), and every
// call but the keyboard's comes after find_screen().
class ScreenHost {
 public:
  virtual ~ScreenHost() = default;

  // The screen as the program finds it: whether its mode can be used as it
  // stands, its size, and where the host's cursor stands (which may lie off
  // the screen). Asked once, at the first use of the screen.
  virtual VideoState find_screen() = 0;
  // Where the BIOS's cursor stands at the start: the position found, kept on
  // the screen. Told once, right after find_screen(); the host's cursor is
  // not moved for it.
  virtual void cursor_found(ScreenPosition at) = 0;
  // The BIOS's cursor moved there. A host may move its own cursor at once or
  // only when it must be seen (present(), the cursor shown, a key awaited).
  virtual void place_cursor(ScreenPosition at) = 0;
  virtual void set_cursor_shape(CursorShape shape) = 0;

  // Every cell blank with attribute 07h, the cursor at row 1, column 1.
  virtual void clear_screen() = 0;
  // The character with its attribute in one cell; the cursor stays.
  virtual void write_cell(ScreenPosition at, uint8_t ch, uint8_t attribute) = 0;
  // Rows top..bottom (top <= bottom, full width) move up one row; bottom
  // becomes blank with attribute 07h. Rows outside them stay.
  virtual void scroll_up(uint16_t top, uint16_t bottom) = 0;
  // The beep of BEL written to the screen.
  virtual void beep() = 0;
  // What was drawn is to be seen now, with the cursor where it stands.
  virtual void present() = 0;

  virtual bool key_waiting() = 0;
  virtual KeyCode read_key() = 0;  // waits for a key
  // Waits until a key is waiting (nothing answered) or the screen changed
  // behind the program (its size now answered, once for each change): its
  // window resized, or others drew on it while the program was stopped.
  // read_key() waits on through such changes and leaves them to this.
  virtual std::optional<ScreenSize> await_key() = 0;
  // After a change that await_key() answered: what became of what was
  // drawn, and where the host's cursor stands now when that is known.
  struct AfterChange {
    ScreenMoved moved = ScreenMoved::no;
    ScreenPosition cursor;
  };
  virtual AfterChange after_change() { return {}; }
  // Keys typed ahead and not yet read are dropped.
  virtual void discard_typed_keys() = 0;
  // Waits this long; what was drawn is seen meanwhile.
  virtual void wait(uint32_t microseconds) = 0;
};

class PcScreen : public Bios {
 public:
  // The host is kept by reference; it is asked nothing before the first
  // call here, so it may be constructed after this.
  explicit PcScreen(ScreenHost& host) : host_(host) {}

  // --- Bios ---
  VideoState video_state() override;
  void set_text_mode() override;
  // A place off the screen is brought to its nearest edge.
  void set_cursor(uint16_t row, uint16_t column) override;
  void set_cursor_shape(CursorShape shape) override;
  // Off the screen nothing is drawn.
  void write_char(uint16_t row, uint16_t column, uint8_t ch, uint8_t attribute) override;
  void scroll_up(uint16_t top, uint16_t bottom) override;
  bool key_waiting() override;
  KeyCode read_key() override;
  // After a change the screen is the size the host answered; the cursor is
  // kept on it.
  bool await_key() override;
  void wait(uint32_t microseconds) override;
  void present() override;

  // --- DOS on the console ---
  // Function 06h on the screen: teletype output at the cursor, moving it. CR
  // goes to column 1, LF to the next row, BEL beeps, BS moves back one
  // column (not past the first); any other byte is drawn with attribute 07h
  // and a character in the last column wraps to the next row. A line feed
  // from row R - 1 or below it scrolls rows 1 to R - 1 and leaves the cursor
  // on row R - 1.
  void teletype(uint8_t ch);
  // Function 0Ch, AL=00h: keys typed ahead are dropped, the scan code of a
  // half-read extended key with them.
  void discard_typed_keys();
  // Function 07h: one character, without echo; an extended key gives 00h
  // and its scan code on the next call, as DOS does.
  uint8_t read_char();

 private:
  // The first look at the screen, at its first use.
  void start();
  ScreenPosition on_screen(uint16_t row, uint16_t column) const;
  // The text window: rows 1 to R - 1, or row 1 alone on a screen of one row.
  uint16_t text_bottom() const { return rows_ > 1 ? static_cast<uint16_t>(rows_ - 1) : 1; }
  void line_feed();

  ScreenHost& host_;
  bool started_ = false;
  bool text_mode_ = false;
  uint16_t columns_ = 80;
  uint16_t rows_ = 25;
  ScreenPosition cursor_;
  std::optional<uint8_t> pending_scan_;  // second half of an extended key for read_char
  ScreenMoved moved_ = ScreenMoved::no;  // at the last change
};

// A host's console answered wholly by the PC screen over the host's
// primitives.
class PcScreenConsole : public HostConsole {
 public:
  // The host is kept by reference, as PcScreen keeps it.
  explicit PcScreenConsole(ScreenHost& host) : screen_(host) {}

  VideoState video_state() override { return screen_.video_state(); }
  void set_text_mode() override { screen_.set_text_mode(); }
  void set_cursor(uint16_t row, uint16_t column) override { screen_.set_cursor(row, column); }
  void set_cursor_shape(CursorShape shape) override { screen_.set_cursor_shape(shape); }
  void write_char(uint16_t row, uint16_t column, uint8_t ch, uint8_t attribute) override {
    screen_.write_char(row, column, ch, attribute);
  }
  void scroll_up(uint16_t top, uint16_t bottom) override { screen_.scroll_up(top, bottom); }
  bool key_waiting() override { return screen_.key_waiting(); }
  KeyCode read_key() override { return screen_.read_key(); }
  bool await_key() override { return screen_.await_key(); }
  void wait(uint32_t microseconds) override { screen_.wait(microseconds); }
  void present() override { screen_.present(); }

  void teletype(uint8_t ch) override { screen_.teletype(ch); }
  void discard_typed_keys() override { screen_.discard_typed_keys(); }
  uint8_t read_char() override { return screen_.read_char(); }

 private:
  PcScreen screen_;
};

}  // namespace glimro::platform
