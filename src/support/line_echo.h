// The line editor's echo on the screen: the line after the prompt, running
// on into the next rows at the screen's width, redrawn from the first
// changed character after each key, and the function-key line on the last
// row.
#pragma once

#include <cstddef>
#include <string>

#include "support/screen.h"

namespace glimro::support {

// What the pause shows before each line it reads.
inline constexpr char pause_prompt[] = "? ";

class LineEcho {
 public:
  explicit LineEcho(Screen& screen) : screen_(screen) {}

  struct Place {
    int row;
    int column;
  };

  // A new line starts at the screen's cursor; with the prompt on the
  // screen, the prompt stands just before it.
  void begin(bool prompt_shown);
  // Where index i of the line stands. Index i counts from the text's first
  // character; the prompt's are negative.
  Place at(long i) const;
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
  // The line is done: the screen's cursor goes to the end of its text, so
  // that what follows starts from the text's last row.
  void finish(const std::string& text);

  bool function_keys_shown() const { return function_keys_shown_; }
  void show_function_keys(bool shown);

 private:
  // The character shown at index i: the prompt's, the text's, or a blank
  // before the line and after the text.
  char shown_at(const std::string& text, long i) const;
  // Draws indices first to last - 1. What runs on below the text window
  // scrolls it up, as long as the cursor (at index cursor) stays in it;
  // what the window cannot show is not drawn.
  void draw(const std::string& text, long first, long last, size_t cursor);
  // The rows that came in at the bottom after the window scrolled up
  // rows times.
  void draw_rows_below(const std::string& text, int rows);
  // The window's rows again from the top, blanks after the line's end.
  void draw_window(const std::string& text);
  // The line's first place, prompt included, counted from the screen's
  // first cell.
  long start_cell() const;
  void move_origin(long cell);

  Screen& screen_;
  // Where the text's first character stands; the row goes up as the window
  // scrolls.
  int origin_row_ = 1;
  int origin_column_ = 1;
  int prompt_ = 0;  // characters of the prompt on the screen before the text
  bool function_keys_shown_ = false;
};

}  // namespace glimro::support
