// The Windows console as the PC's text screen and keyboard.
//
// The screen is the console's window: W and R are its width and height, row
// 1 its top row, wherever it stands in a taller screen buffer. Characters go
// into its cells as the glyphs of code page 437 with their attribute, whose
// bits the console shares with the PC (blue 1, green 2, red 4, bright 8;
// the same above them for the background); the console's output modes play
// no part. The cursor is the console's, its shape an underline (overwrite
// mode) or a half-height block (insert mode).
//
// The keyboard is the console's input: key events become the codes the
// PC's keyboard BIOS would have queued for the same keys (bios_key).
// Processed input is off for the whole run, so Ctrl-C arrives as a key
// rather than as a signal; Ctrl-Break always comes as a signal, which the
// handler of QuietBreakKeys turns into the key 0000h (and a Ctrl-C that
// still comes as one into 2E03h).
//
// At the end the input mode and the cursor's size and visibility are put
// back as they were found; where the cursor stands is the program's.
//
// The PC's screen never changed size; a console's buffer does. Its
// buffer-size event makes a change of the screen: the window is looked at
// again and the console draws what it shows anew (Bios::await_key).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/pc_screen.h"
#include "platform/win32/console.h"
#include "platform/win32/console_keys.h"

namespace glimro::platform {
namespace {

constexpr uint8_t attribute_07 = 0x07;
constexpr DWORD underline_percent = 12;   // overwrite mode: the PC's two scan lines of 16
constexpr DWORD half_block_percent = 50;  // insert mode

constexpr KeyCode no_key = 0xFFFF;
constexpr KeyCode ctrl_break_key = 0x0000;
constexpr KeyCode ctrl_c_key = 0x2E03;

// The key a break signal stands for, set by the control handler, and an
// event (manual reset) that the keyboard's wait sees until the key is read
// or discarded.
std::atomic<KeyCode> g_signalled_key{no_key};
HANDLE g_break_event = nullptr;

// The console's input, once the console reads it, and how many of its
// events were waiting when the last break signal came: those were typed
// before the break and are read before it; what came after waits behind it.
// -1 where nothing tells.
std::atomic<HANDLE> g_keyboard{nullptr};
std::atomic<long> g_events_before_break{-1};

BOOL WINAPI on_break_key(DWORD event) {
  KeyCode key;
  switch (event) {
    case CTRL_BREAK_EVENT:
      key = ctrl_break_key;
      break;
    case CTRL_C_EVENT:
      // With processed input off Windows delivers Ctrl-C as a key event;
      // it comes as a signal when standard input is not the console, and
      // under wine in a terminal, whose Ctrl-C is the terminal's SIGINT.
      key = ctrl_c_key;
      break;
    default:
      return FALSE;  // closing the console or logging off ends the program
  }
  DWORD waiting = 0;
  const HANDLE keyboard = g_keyboard;
  g_events_before_break =
      keyboard != nullptr && ::GetNumberOfConsoleInputEvents(keyboard, &waiting) ? long(waiting) : -1;
  g_signalled_key = key;
  if (g_break_event != nullptr) ::SetEvent(g_break_event);
  return TRUE;
}

bool break_signalled() { return g_break_event != nullptr && ::WaitForSingleObject(g_break_event, 0) == WAIT_OBJECT_0; }

// The key a signal brought, once.
std::optional<KeyCode> take_signalled_key() {
  if (g_break_event == nullptr || ::WaitForSingleObject(g_break_event, 0) != WAIT_OBJECT_0) return std::nullopt;
  ::ResetEvent(g_break_event);
  const KeyCode key = g_signalled_key.exchange(no_key);
  if (key == no_key) return std::nullopt;
  return key;
}

void forget_break() {
  if (g_break_event != nullptr) ::ResetEvent(g_break_event);
  g_signalled_key = no_key;
}

}  // namespace

QuietBreakKeys::QuietBreakKeys() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  g_break_event = event_.valid() ? event_.get() : nullptr;
  ::SetConsoleCtrlHandler(on_break_key, TRUE);
}

// The event closes after this, once the handler is gone.
QuietBreakKeys::~QuietBreakKeys() {
  ::SetConsoleCtrlHandler(on_break_key, FALSE);
  g_break_event = nullptr;
}

bool QuietBreakKeys::take() { return take_signalled_key().has_value(); }

bool QuietBreakKeys::wait(uint32_t milliseconds) {
  return g_break_event != nullptr && ::WaitForSingleObject(g_break_event, milliseconds) == WAIT_OBJECT_0;
}

namespace {

// The console's window and input as the primitives of the PC's screen.
class ConsoleWindow final : public ScreenHost {
 public:
  // keyboard: the console's input, or null; screen: its active screen
  // buffer, or null; owned_screen: the screen where it was opened here.
  ConsoleWindow(HANDLE keyboard, HANDLE screen, OwnedHandle owned_screen)
      : keyboard_(keyboard), screen_(screen), owned_screen_(std::move(owned_screen)) {
    if (keyboard_ != nullptr && ::GetConsoleMode(keyboard_, &saved_input_mode_)) {
      // Keys one at a time as they are pressed, no echo, Ctrl-C a key, and
      // the buffer's resizes reported. Quick-edit (selecting with the
      // mouse) stays as the user had it.
      const DWORD mode = ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT | (saved_input_mode_ & ENABLE_QUICK_EDIT_MODE);
      input_mode_set_ = ::SetConsoleMode(keyboard_, mode) != 0;
    }
    if (screen_ != nullptr) cursor_saved_ = ::GetConsoleCursorInfo(screen_, &saved_cursor_) != 0;
    if (keyboard_ != nullptr) g_keyboard = keyboard_;
  }

  ~ConsoleWindow() override {
    g_keyboard = nullptr;
    if (cursor_saved_ && shape_ != CursorShape::startup) ::SetConsoleCursorInfo(screen_, &saved_cursor_);
    if (input_mode_set_) ::SetConsoleMode(keyboard_, saved_input_mode_);
  }

  // The window's size and place in the buffer, and the cursor's position in
  // it.
  VideoState find_screen() override {
    VideoState found;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen_ == nullptr || !::GetConsoleScreenBufferInfo(screen_, &info)) {
      found.text_mode = false;
      return found;
    }
    take_window(info);
    found.columns = columns_;
    found.rows = rows_;
    found.cursor_row = uint16_t(std::max(0, info.dwCursorPosition.Y - top_) + 1);
    found.cursor_column = uint16_t(std::max(0, info.dwCursorPosition.X - left_) + 1);
    return found;
  }

  // The console's cursor stays where it is until the program places it.
  void cursor_found(ScreenPosition at) override { cursor_ = at; }

  void place_cursor(ScreenPosition at) override {
    cursor_ = at;
    move_cursor();
  }

  void set_cursor_shape(CursorShape shape) override {
    if (screen_ == nullptr || shape == shape_) return;
    CONSOLE_CURSOR_INFO info = saved_cursor_;
    switch (shape) {
      case CursorShape::hidden:
        info.bVisible = FALSE;
        break;
      case CursorShape::underline:
        info = {underline_percent, TRUE};
        break;
      case CursorShape::half_block:
        info = {half_block_percent, TRUE};
        break;
      case CursorShape::startup:
        break;
    }
    if (info.dwSize == 0) info.dwSize = underline_percent;  // the call refuses a size of 0
    if (shape != CursorShape::hidden) move_cursor();        // in its place before it shows
    ::SetConsoleCursorInfo(screen_, &info);
    shape_ = shape;
  }

  // The window is cleared; the size stays, whatever the console's is.
  void clear_screen() override {
    for (uint16_t row = 1; row <= rows_; ++row) blank_row(row);
  }

  void write_cell(ScreenPosition at, uint8_t ch, uint8_t attribute) override {
    if (screen_ == nullptr) return;
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = wchar_t(cp437_glyph(ch));  // every glyph is in the BMP; 00h shows as a blank
    cell.Attributes = attribute;
    const auto x = SHORT(left_ + at.column - 1);
    const auto y = SHORT(top_ + at.row - 1);
    SMALL_RECT target{x, y, x, y};
    ::WriteConsoleOutputW(screen_, &cell, COORD{1, 1}, COORD{0, 0}, &target);
  }

  // The rows of the console above the window are the user's scroll-back.
  // A text window that starts at the window's top row scrolls as a
  // terminal scrolls at its bottom, so that its top row joins them: the
  // window moves down one row while the buffer has rows below it, and once
  // it stands at the buffer's end the buffer moves up, its oldest row
  // falling off. The rows below the text window (row R) stay in the window
  // either way. Any other text window scrolls inside the window.
  void scroll_up(uint16_t top, uint16_t bottom) override {
    if (screen_ == nullptr) return;
    if (top == 1 && (move_window_down(bottom) || scroll_buffer(bottom))) return;
    if (top == bottom) {
      blank_row(top);
      return;
    }
    // Rows top+1..bottom move up one row; what they leave at the bottom is
    // filled with blanks. The clip keeps every row outside the window still.
    scroll_rows(SHORT(top_ + top), SHORT(top_ + bottom - 1), SHORT(top_ + top - 1));
  }

  // The console's own bell. Written as BEL where the console acts on
  // control characters; it moves no cursor and draws nothing.
  void beep() override {
    DWORD mode = 0;
    if (screen_ == nullptr || !::GetConsoleMode(screen_, &mode) || (mode & ENABLE_PROCESSED_OUTPUT) == 0) {
      ::Beep(800, 100);
      return;
    }
    DWORD written = 0;
    ::WriteConsoleW(screen_, L"\a", 1, &written, nullptr);
  }

  // The console shows every cell and cursor move as it is made.
  void present() override {}

  bool key_waiting() override {
    if (keyboard_ == nullptr) return false;
    take_input();
    return !keys_.empty();
  }

  std::optional<ScreenSize> await_key() override {
    if (keyboard_ == nullptr) return std::nullopt;
    while (true) {
      if (!take_input()) return std::nullopt;  // the console is gone: read_key says so
      if (resized_) {
        resized_ = false;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (screen_ != nullptr && ::GetConsoleScreenBufferInfo(screen_, &info)) take_window(info);
        return ScreenSize{columns_, rows_};
      }
      if (!keys_.empty()) return std::nullopt;
      HANDLE waits[] = {keyboard_, g_break_event};
      const DWORD count = g_break_event != nullptr ? 2 : 1;
      if (::WaitForMultipleObjects(count, waits, FALSE, INFINITE) == WAIT_FAILED) return std::nullopt;
    }
  }

  KeyCode read_key() override {
    // Without a keyboard no key will come: Ctrl-Break stands in, which ends
    // the line editor and any wait.
    if (keyboard_ == nullptr) return ctrl_break_key;
    while (true) {
      if (!take_input()) return ctrl_break_key;  // the console is gone
      if (!keys_.empty()) {
        const KeyCode key = keys_.front();
        keys_.pop_front();
        return key;
      }
      HANDLE waits[] = {keyboard_, g_break_event};
      const DWORD count = g_break_event != nullptr ? 2 : 1;
      if (::WaitForMultipleObjects(count, waits, FALSE, INFINITE) == WAIT_FAILED) return ctrl_break_key;
    }
  }

  void discard_typed_keys() override {
    if (keyboard_ != nullptr) ::FlushConsoleInputBuffer(keyboard_);
    keys_.clear();
    forget_break();
  }

  void wait(uint32_t microseconds) override { ::Sleep((microseconds + 999) / 1000); }

 private:
  void take_window(const CONSOLE_SCREEN_BUFFER_INFO& info) {
    left_ = info.srWindow.Left;
    top_ = info.srWindow.Top;
    columns_ = uint16_t(std::max(1, info.srWindow.Right - info.srWindow.Left + 1));
    rows_ = uint16_t(std::max(1, info.srWindow.Bottom - info.srWindow.Top + 1));
  }

  void blank_row(uint16_t row) {
    if (screen_ == nullptr) return;
    const COORD from{left_, SHORT(top_ + row - 1)};
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(screen_, L' ', columns_, from, &done);
    ::FillConsoleOutputAttribute(screen_, attribute_07, columns_, from, &done);
  }

  // Buffer rows first..last move to start at row `to`, within those rows
  // and the ones between; the rest of the buffer stays still.
  void scroll_rows(SHORT first, SHORT last, SHORT to) {
    const SMALL_RECT moving{left_, first, SHORT(left_ + columns_ - 1), last};
    const SMALL_RECT clip{left_, std::min(first, to), SHORT(left_ + columns_ - 1),
                          std::max(last, SHORT(to + last - first))};
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = attribute_07;
    ::ScrollConsoleScreenBufferW(screen_, &moving, &clip, COORD{left_, to}, &fill);
  }

  // The window one row further down the buffer, the rows below the text
  // window (bottom) carried along; false when the buffer has no row below
  // the window or the console does not move it.
  bool move_window_down(uint16_t bottom) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(screen_, &info) || top_ + rows_ >= info.dwSize.Y) return false;
    const SMALL_RECT moved{0, 1, 0, 1};  // relative: one row down
    if (!::SetConsoleWindowInfo(screen_, FALSE, &moved)) return false;
    ++top_;
    if (bottom < rows_) scroll_rows(SHORT(top_ + bottom - 1), SHORT(top_ + rows_ - 2), SHORT(top_ + bottom));
    blank_row(bottom);
    return true;
  }

  // The buffer from its first row to the text window's bottom row up one
  // row, as a terminal with a full scroll-back scrolls; false when the
  // window has nothing above it, whose scroll is the window's own.
  bool scroll_buffer(uint16_t bottom) {
    if (top_ == 0) return false;
    scroll_rows(1, SHORT(top_ + bottom - 1), 0);
    blank_row(bottom);
    return true;
  }

  void move_cursor() {
    if (screen_ == nullptr) return;
    ::SetConsoleCursorPosition(screen_, COORD{SHORT(left_ + cursor_.column - 1), SHORT(top_ + cursor_.row - 1)});
  }

  // Moves what the console's input holds into the key queue, a key that a
  // break signal brought after it; false when the console cannot be read
  // any more. Once a break signal has come (Ctrl-Break, or Ctrl-C where it
  // comes as one), only the events that were waiting when it came are taken
  // before it: keys typed after it wait behind it, as they would in the PC's
  // keyboard buffer, and are not typed into the line. The console keeps its
  // events in order, but when the signal reaches the program among them is
  // the host's: a key the console had queued before the handler ran counts
  // as typed before the break (under wine in a terminal, the key right after
  // Ctrl-C usually is).
  bool take_input() {
    DWORD count = 0;
    if (!::GetNumberOfConsoleInputEvents(keyboard_, &count)) return false;
    if (break_signalled()) {
      const long before = g_events_before_break;
      if (before >= 0) count = std::min(count, DWORD(before));
    }
    std::vector<INPUT_RECORD> records(count);
    DWORD got = 0;
    if (count > 0 && !::ReadConsoleInputW(keyboard_, records.data(), count, &got)) return false;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) resized_ = true;
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
      const ConsoleKey key{event.wVirtualKeyCode, event.wVirtualScanCode, char16_t(event.uChar.UnicodeChar),
                           uint32_t(event.dwControlKeyState), event.bKeyDown != 0};
      if (const auto code = bios_key(key)) {
        for (WORD n = 0; n < std::max<WORD>(1, event.wRepeatCount); ++n) keys_.push_back(*code);
      }
    }
    if (const auto signalled = take_signalled_key()) keys_.push_back(*signalled);
    return true;
  }

  const HANDLE keyboard_;
  const HANDLE screen_;
  OwnedHandle owned_screen_;  // closed after the destructor's restore
  DWORD saved_input_mode_ = 0;
  bool input_mode_set_ = false;
  CONSOLE_CURSOR_INFO saved_cursor_{25, TRUE};
  bool cursor_saved_ = false;

  SHORT left_ = 0;  // the window's place in the screen buffer
  SHORT top_ = 0;
  uint16_t columns_ = 80;
  uint16_t rows_ = 25;
  ScreenPosition cursor_;
  CursorShape shape_ = CursorShape::startup;
  bool resized_ = false;  // the buffer's size changed; await_key() tells it

  std::deque<KeyCode> keys_;  // decoded, not yet read
};

class Win32Console final : public PcScreenConsole {
 public:
  Win32Console(HANDLE keyboard, HANDLE screen, OwnedHandle owned_screen)
      : PcScreenConsole(window_), window_(keyboard, screen, std::move(owned_screen)) {}

 private:
  ConsoleWindow window_;
};

}  // namespace

std::unique_ptr<HostConsole> open_console(const ConsoleChoice& choice) {
  const HANDLE keyboard = choice.keyboard ? ::GetStdHandle(STD_INPUT_HANDLE) : nullptr;
  if (choice.screen == ConsoleScreen::standard_output) {
    return std::make_unique<Win32Console>(keyboard, ::GetStdHandle(STD_OUTPUT_HANDLE), OwnedHandle());
  }
  // Standard output redirected: the line editor's echo still goes to the
  // console's screen.
  OwnedHandle screen(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  const HANDLE shown = screen.valid() ? screen.get() : nullptr;
  return std::make_unique<Win32Console>(keyboard, shown, std::move(screen));
}

}  // namespace glimro::platform
