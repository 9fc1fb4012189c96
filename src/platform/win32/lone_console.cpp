#include "platform/win32/lone_console.h"

#include <windows.h>

#include <array>
#include <string>

#include "platform/cp437.h"
#include "platform/win32/console.h"
#include "platform/win32/console_keys.h"

namespace glimro::platform {
namespace {

constexpr DWORD key_wait_delay_milliseconds = 200;  // the key wait's moment
constexpr DWORD poll_milliseconds = 50;             // between looks for a break signal

void write_console(HANDLE out, const std::wstring& text) {
  DWORD written = 0;
  ::WriteConsoleW(out, text.data(), DWORD(text.size()), &written, nullptr);
}

// Whether the console's next events hold a key, as the PC's keyboard would
// have queued one (not a modifier alone, not a key going up); `readable`
// turns false when the console cannot be read any more.
bool key_among_events(HANDLE in, bool& readable) {
  std::array<INPUT_RECORD, 16> records{};
  DWORD got = 0;
  readable = ::ReadConsoleInputW(in, records.data(), DWORD(records.size()), &got) != 0;
  for (DWORD i = 0; readable && i < got; ++i) {
    if (records[i].EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& e = records[i].Event.KeyEvent;
    const ConsoleKey key{e.wVirtualKeyCode, e.wVirtualScanCode, char16_t(e.uChar.UnicodeChar),
                         uint32_t(e.dwControlKeyState), e.bKeyDown != 0};
    if (bios_key(key)) return true;
  }
  return false;
}

void await_key(HANDLE in, QuietBreakKeys& breaks) {
  while (!breaks.take()) {
    const DWORD waited = ::WaitForSingleObject(in, poll_milliseconds);
    if (waited == WAIT_FAILED) return;
    if (waited != WAIT_OBJECT_0) continue;
    DWORD count = 0;
    if (!::GetNumberOfConsoleInputEvents(in, &count)) return;
    if (count == 0) continue;
    bool readable = true;
    if (key_among_events(in, readable) || !readable) return;
  }
}

}  // namespace

bool only_process_on_console() {
  std::array<DWORD, 2> processes{};
  return ::GetConsoleProcessList(processes.data(), DWORD(processes.size())) == 1;
}

void farewell_on_console(std::string_view line, QuietBreakKeys& breaks) {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  std::wstring text;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(out, &info) && info.dwCursorPosition.X > 0) text += L"\r\n";
  for (const char ch : line) text.push_back(wchar_t(cp437_glyph(uint8_t(ch))));
  text += L"\r\n\r\nHit any key to return to system";
  write_console(out, text);
  ::Sleep(key_wait_delay_milliseconds);
  ::FlushConsoleInputBuffer(in);
  breaks.take();
  await_key(in, breaks);
  write_console(out, L"\r\n");
}

}  // namespace glimro::platform
