// The console: the PC's text screen and keyboard, or standard output and
// standard input where they are redirected. Lines, the fit rule, and the
// pause with its line editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/line_editor.h"

namespace glimro::support {

class Console {
 public:
  Console(platform::Dos& dos, platform::Bios& bios) : dos_(dos), bios_(bios) {}

  // Start-up: which standard handles are the console. Writes nothing; the
  // screen is first looked at when something is shown on it.
  void setup();
  bool input_is_console() const { return input_console_; }
  bool output_is_console() const { return output_console_; }
  // True once anything has been shown on the screen.
  bool used() const { return screen_ready_; }

  // The string under the fit rule, then a line end when asked.
  void print(std::string_view s, bool line_end);
  // "? ", one line read with the line editor, one string field taken from
  // it; a refused line gets "Redo from start" and a new attempt. Throws
  // BreakKey on a break key and fails at the end of redirected input.
  std::string pause();
  // At the program end: the cursor where the last character went, with the
  // shape it had at start-up; the function-key line gone.
  void restore();

  // The driver writes its report straight to standard output (function
  // 06h); on the screen that writes at the cursor and moves it.
  void before_direct_output();
  void after_direct_output();

 private:
  struct Place {
    int row;
    int column;
  };

  void ensure_screen();
  // Console output: to the screen, or one byte a write to redirected
  // standard output.
  void put(uint8_t ch);
  void line_end();
  void screen_put(uint8_t ch);
  void screen_line_end();
  void stdout_put(uint8_t ch);

  std::string read_line();
  platform::KeyCode next_key(const LineEditor& editor);

  // The line on the screen: the prompt before the text (when the prompt
  // went to the screen), then the text, running on at the screen's width.
  // Index i counts from the text's first character; the prompt's are
  // negative.
  Place at(long i) const;
  // The character shown at index i: the prompt's, the text's, or a blank
  // before the line and after the text.
  char shown_at(const std::string& text, long i) const;
  // Draws indices first to last - 1. What runs on below the text window
  // scrolls it up, as long as the cursor (at index cursor) stays in it;
  // what the window cannot show is not drawn.
  void draw(const std::string& text, long first, long last, size_t cursor);
  // After a change from before to after, the text from the first changed
  // character on, and blanks for what the text lost.
  void redraw(const std::string& before, const std::string& after, size_t cursor);
  // Index i comes into the text window: the window scrolls up for a place
  // below it; for a place above it the line moves down and every row of
  // the window is drawn again.
  void reveal(const std::string& text, size_t i);
  // The screen changed behind the editor: the line drawn anew from its
  // start row at the screen's width now.
  void relayout(const std::string& text, size_t cursor);
  // Blanks on row r from column on.
  void blank_row(int r, int column);
  void show_function_keys(bool shown);

  platform::Dos& dos_;
  platform::Bios& bios_;
  bool input_console_ = false;
  bool output_console_ = false;

  bool screen_ready_ = false;
  int columns_ = 80;  // W
  int rows_ = 25;     // R
  int bottom_ = 24;   // last row of the text window
  int row_ = 1;
  int column_ = 1;                  // W + 1 after a character went into column W
  int written_since_line_end_ = 0;  // on redirected output
  bool function_keys_shown_ = false;

  // The line being edited: where its first character stands (the row goes
  // up as the window scrolls), and a key read ahead while gathering a group.
  int origin_row_ = 1;
  int origin_column_ = 1;
  int prompt_ = 0;  // characters of the prompt on the screen before the text
  std::optional<platform::KeyCode> pending_;
};

}  // namespace glimro::support
