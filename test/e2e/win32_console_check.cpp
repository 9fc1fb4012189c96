// glimro.exe on a real console, started by this program on the same console
// (as from a command prompt): run where the console is one (under wine, in a
// terminal) by ci/windows-console.sh, which starts the program alone too.
//
//   win32_console_check GLIMRO.EXE WORK-DIRECTORY
//
// Checks, each in a fresh game directory below WORK-DIRECTORY:
//   - The console's scroll-back stays the user's: started on the window's
//     last row, over a buffer of history, the lines the program scrolls
//     out of the window join the history above it, whether the window
//     stands at the end of the buffer or has rows below it.
//   - With another process on its console, it ends by itself after the work
//     path and after a line typed at the prompt, with nothing added to what
//     the original showed.
// Prints what failed; the exit status is the number of failed checks.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "harness/game_fixtures.h"

namespace {

namespace fs = std::filesystem;

int failures = 0;

void fail(const std::string& what) {
  std::printf("FAILED: %s\n", what.c_str());
  ++failures;
}

HANDLE console_output() {
  return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// Row `y` of the buffer, its trailing blanks dropped.
std::string row_text(HANDLE out, SHORT y, SHORT width) {
  std::wstring cells(size_t(width), L' ');
  DWORD got = 0;
  ::ReadConsoleOutputCharacterW(out, cells.data(), DWORD(width), COORD{0, y}, &got);
  std::string text;
  for (DWORD i = 0; i < got; ++i) text.push_back(cells[i] < 0x80 ? char(cells[i]) : '?');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void write_row(HANDLE out, SHORT y, const std::string& text, SHORT width) {
  std::wstring cells(size_t(width), L' ');
  for (size_t i = 0; i < text.size() && i < cells.size(); ++i) cells[i] = wchar_t(text[i]);
  DWORD put = 0;
  ::WriteConsoleOutputCharacterW(out, cells.data(), DWORD(width), COORD{0, y}, &put);
  ::FillConsoleOutputAttribute(out, 0x07, DWORD(width), COORD{0, y}, &put);
}

std::string history(int n) { return "history line " + std::to_string(n); }

fs::path fresh_game(const fs::path& work, const char* name) {
  const fs::path game = work / name;
  fs::remove_all(game);
  fs::create_directories(game);
  return game;
}

// Runs glimro.exe in `game` on this console, standard input from `input`
// (a file) or the console when empty; its exit status, or nothing when it
// did not end within 20 s (it is ended then).
std::optional<DWORD> run_glimro(const std::wstring& exe, const fs::path& game, const std::string& input) {
  // The console's own handles, whatever this program's standard handles
  // are (its report goes to a file).
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE in = nullptr;
  if (input.empty()) {
    in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, share, &inherit, OPEN_EXISTING, 0, nullptr);
  } else {
    std::ofstream(game / "answer", std::ios::binary) << input;
    in = ::CreateFileW((game / "answer").c_str(), GENERIC_READ, share, &inherit, OPEN_EXISTING, 0, nullptr);
  }
  HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, share, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  std::wstring command = L"\"" + exe + L"\"";
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, game.c_str(), &startup, &process);
  ::CloseHandle(in);
  ::CloseHandle(out);
  if (!started) {
    fail("glimro.exe not started: error " + std::to_string(::GetLastError()));
    return std::nullopt;
  }
  std::optional<DWORD> status;
  if (::WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    status = code;
  } else {
    ::TerminateProcess(process.hProcess, 99);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return status;
}

// A buffer of `buffer_rows` under a window of the terminal's height whose
// top row is `window_top`, history in every row above the window's last,
// "last row" in that one with the cursor at its start. After the rejection
// path (three lines, four line ends from the last row): what each buffer
// row must hold, and where the window's top must be.
void scroll_back_kept(const std::wstring& exe, const fs::path& work, const char* name, SHORT buffer_rows,
                      SHORT window_top, SHORT expected_top, const std::vector<std::string>& expected_rows) {
  HANDLE out = console_output();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(out, &info);
  const SHORT width = SHORT(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT height = SHORT(info.srWindow.Bottom - info.srWindow.Top + 1);
  const SMALL_RECT home{0, 0, SHORT(width - 1), SHORT(height - 1)};
  ::SetConsoleWindowInfo(out, TRUE, &home);
  const SMALL_RECT window{0, window_top, SHORT(width - 1), SHORT(window_top + height - 1)};
  if (!::SetConsoleScreenBufferSize(out, COORD{width, buffer_rows}) || !::SetConsoleWindowInfo(out, TRUE, &window)) {
    fail(std::string(name) + ": the console's buffer cannot be set up here");
    return;
  }
  const SHORT last = SHORT(window_top + height - 1);
  for (SHORT y = 0; y < buffer_rows; ++y) write_row(out, y, y < last ? history(y) : y == last ? "last row" : "", width);
  ::SetConsoleCursorPosition(out, COORD{0, last});

  const std::optional<DWORD> status = run_glimro(exe, fresh_game(work, name), "abc\r");
  if (status != 1u) fail(std::string(name) + ": not ended with status 1");
  ::GetConsoleScreenBufferInfo(out, &info);
  if (info.srWindow.Top != expected_top)
    fail(std::string(name) + ": the window's top at row " + std::to_string(info.srWindow.Top) + ", not " +
         std::to_string(expected_top));
  // The first row that differs tells enough.
  for (SHORT y = 0; y < SHORT(expected_rows.size()); ++y) {
    const std::string shown = row_text(out, y, width);
    if (shown == expected_rows[size_t(y)]) continue;
    fail(std::string(name) + ": buffer row " + std::to_string(y) + " holds \"" + shown + "\", not \"" +
         expected_rows[size_t(y)] + "\"");
    break;
  }
  ::CloseHandle(out);
}

const std::vector<std::string> advice_and_line = {"I canot recognize this executable!",
                                                  "Possibly you need to PK decompress it?", "? abc"};

void scroll_back_at_the_end_of_the_buffer(const std::wstring& exe, const fs::path& work, SHORT height) {
  // The buffer is full: four lines scroll off, the four oldest fall out.
  // Rows 0 to rows-6 hold history 4 to rows-2; then the three lines, a
  // blank row, and row R as it was.
  const SHORT rows = SHORT(height + 35);
  std::vector<std::string> expected;
  for (int n = 4; n < rows - 1; ++n) expected.push_back(history(n));
  expected.insert(expected.end(), advice_and_line.begin(), advice_and_line.end());
  expected.push_back("");
  expected.push_back("last row");
  scroll_back_kept(exe, work, "window at the end of the buffer", rows, SHORT(rows - height), SHORT(rows - height),
                   expected);
}

void scroll_back_with_rows_below(const std::wstring& exe, const fs::path& work, SHORT height) {
  // The window moves down four rows; every line of history stays.
  const SHORT top = 10;
  const SHORT last = SHORT(top + height - 1);
  std::vector<std::string> expected;
  for (int n = 0; n < last; ++n) expected.push_back(history(n));
  expected.insert(expected.end(), advice_and_line.begin(), advice_and_line.end());
  expected.push_back("");
  expected.push_back("last row");
  expected.push_back("");
  scroll_back_kept(exe, work, "window with rows below it", SHORT(last + 40), top, SHORT(top + 4), expected);
}

// Key events for the text, as the console's keyboard gives them.
void type(const std::string& text) {
  HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  std::vector<INPUT_RECORD> records;
  for (const char ch : text) {
    for (const BOOL down : {TRUE, FALSE}) {
      INPUT_RECORD r{};
      r.EventType = KEY_EVENT;
      r.Event.KeyEvent.bKeyDown = down;
      r.Event.KeyEvent.wRepeatCount = 1;
      r.Event.KeyEvent.wVirtualKeyCode = ch == '\r' ? VK_RETURN : WORD(::VkKeyScanW(wchar_t(ch)) & 0xFF);
      r.Event.KeyEvent.wVirtualScanCode = WORD(::MapVirtualKeyW(r.Event.KeyEvent.wVirtualKeyCode, 0));
      r.Event.KeyEvent.uChar.UnicodeChar = wchar_t(ch);
      records.push_back(r);
    }
  }
  DWORD put = 0;
  ::WriteConsoleInputW(in, records.data(), DWORD(records.size()), &put);
  ::CloseHandle(in);
}

bool buffer_holds(const std::string& text) {
  HANDLE out = console_output();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(out, &info);
  bool found = false;
  for (SHORT y = 0; y < info.dwSize.Y && !found; ++y)
    found = row_text(out, y, info.dwSize.X).find(text) != std::string::npos;
  ::CloseHandle(out);
  return found;
}

void clear_buffer() {
  HANDLE out = console_output();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(out, &info);
  for (SHORT y = 0; y < info.dwSize.Y; ++y) write_row(out, y, "", info.dwSize.X);
  ::SetConsoleCursorPosition(out, COORD{0, info.srWindow.Top});
  ::CloseHandle(out);
}

// Another process on the console (this one): no line about the files, no
// wait for a key.
void not_alone_on_the_console(const std::wstring& exe, const fs::path& work) {
  clear_buffer();
  const fs::path game = fresh_game(work, "work path");
  std::ofstream(game / "KEEN1.EXE", std::ios::binary) << glimro::fixtures::game_bytes();
  if (run_glimro(exe, game, "") != 0u) fail("work path with another process: not ended by itself with status 0");
  if (buffer_holds("written") || buffer_holds("Hit any key")) fail("work path with another process: more was shown");

  clear_buffer();
  type("abc\r");  // typed ahead: the pause reads it
  const std::optional<DWORD> status = run_glimro(exe, fresh_game(work, "rejection"), "");
  if (status != 1u) fail("rejection with another process: not ended by itself with status 1");
  if (!buffer_holds("? abc")) fail("rejection with another process: the typed line not shown");
  if (buffer_holds("created empty") || buffer_holds("Hit any key"))
    fail("rejection with another process: more was shown");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: win32_console_check GLIMRO.EXE WORK-DIRECTORY\n");
    return 2;
  }
  const std::wstring exe = fs::path(argv[1]).wstring();
  const fs::path work = fs::path(argv[2]);
  HANDLE out = console_output();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(out, &info)) {
    std::printf("FAILED: not run on a console\n");
    return 1;
  }
  const SHORT height = SHORT(info.srWindow.Bottom - info.srWindow.Top + 1);
  std::printf("a console of %d rows, its window %d\n", info.dwSize.Y, height);
  ::CloseHandle(out);
  scroll_back_at_the_end_of_the_buffer(exe, work, height);
  scroll_back_with_rows_below(exe, work, height);
  not_alone_on_the_console(exe, work);
  if (failures == 0) std::printf("all console checks passed\n");
  return failures;
}
