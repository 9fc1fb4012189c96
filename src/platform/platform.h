// The services glimro was written against: MS-DOS (INT 21h and the INT 24h
// critical-error hook) and the PC's video and keyboard BIOS (INT 10h, 16h).
//
// The program's own logic calls nothing else. Each call answers the way the
// DOS or BIOS function it stands for answers: a DOS error code where DOS would
// set the carry flag, or a critical error where DOS would have called INT 24h.
// Nothing here keeps an error for later except what DOS itself keeps (the
// extended error of function 59h, which belongs to the implementation object).
//
// Implementations: dos_core.cpp (DOS over a host's files: posix/ for a
// POSIX host's, win32/ for Windows's, web/ for a page's, and the tests'
// files in memory), and pc_screen.cpp over the host's terminal or console
// window, or the tests' cells in memory, for the BIOS.
// The build picks the host's; this header is the same for all of them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace glimro::platform {

// DOS error codes, as function 59h and the carry-set AX report them.
namespace dos_error {
inline constexpr uint16_t none = 0x00;
inline constexpr uint16_t invalid_function = 0x01;
inline constexpr uint16_t file_not_found = 0x02;
inline constexpr uint16_t path_not_found = 0x03;
inline constexpr uint16_t too_many_open_files = 0x04;  // no free handle
inline constexpr uint16_t access_denied = 0x05;
inline constexpr uint16_t invalid_handle = 0x06;
inline constexpr uint16_t insufficient_memory = 0x08;
inline constexpr uint16_t invalid_access_code = 0x0C;
inline constexpr uint16_t invalid_drive = 0x0F;
inline constexpr uint16_t sharing_violation = 0x20;
inline constexpr uint16_t lock_violation = 0x21;
inline constexpr uint16_t file_exists = 0x50;        // create new file: the name is taken
inline constexpr uint16_t cannot_make_entry = 0x52;  // directory full on create
inline constexpr uint16_t fail_on_int24 = 0x53;      // critical error answered "Fail"
}  // namespace dos_error

// Critical-error codes, as DOS hands them to the INT 24h handler in DI.
namespace critical_code {
inline constexpr uint8_t write_protected = 0x00;
inline constexpr uint8_t unknown_unit = 0x01;
inline constexpr uint8_t not_ready = 0x02;
inline constexpr uint8_t unknown_command = 0x03;
inline constexpr uint8_t crc_error = 0x04;
inline constexpr uint8_t seek_error = 0x06;
inline constexpr uint8_t unknown_media = 0x07;
inline constexpr uint8_t sector_not_found = 0x08;
inline constexpr uint8_t out_of_paper = 0x09;
inline constexpr uint8_t write_fault = 0x0A;
inline constexpr uint8_t read_fault = 0x0B;
inline constexpr uint8_t general_failure = 0x0C;
}  // namespace critical_code

// What DOS hands the INT 24h handler.
struct Critical {
  uint8_t code = 0;  // one of critical_code
  // AH: bit 7 clear means a disk error; set means a character device (or a
  // bad FAT image), in which case device_attribute describes the device.
  uint8_t info = 0;
  uint16_t device_attribute = 0;  // attribute word of the failing device header
};

// How a DOS call ended. A caller that leaves it unread says so: DOS itself
// ignores some results, the program never by accident.
struct [[nodiscard]] Outcome {
  // 16 bits, so that an outcome has no padding: a success is all zero bits,
  // built in one register.
  enum class Kind : uint16_t { ok, error, critical };
  Kind kind = Kind::ok;
  uint16_t error = dos_error::none;  // with Kind::error: the DOS error code
  Critical critical{};               // with Kind::critical

  [[nodiscard]] bool ok() const { return kind == Kind::ok; }
  static Outcome success() { return {}; }
  static Outcome failed(uint16_t code) { return {Kind::error, code, {}}; }
  static Outcome critical_error(Critical c) { return {Kind::critical, dos_error::none, c}; }
};

// An outcome with the value DOS answers on success.
template <class T>
struct [[nodiscard]] Answer {
  Outcome outcome;
  T value{};
  [[nodiscard]] bool ok() const { return outcome.ok(); }
};

// Access codes of function 3Dh (compatibility mode: no sharing bits).
namespace access {
inline constexpr uint8_t read_only = 0;
inline constexpr uint8_t write_only = 1;
inline constexpr uint8_t read_write = 2;
}  // namespace access

// Bits of the device information word (function 44h, subfunction 00h).
namespace device_bit {
inline constexpr uint16_t console_input = 0x0001;   // character devices
inline constexpr uint16_t console_output = 0x0002;  // character devices
inline constexpr uint16_t null_device = 0x0004;     // character devices
inline constexpr uint16_t raw_mode = 0x0020;        // character devices
inline constexpr uint16_t character_device = 0x0080;
inline constexpr uint16_t drive_mask = 0x003F;  // disk files: drive, 0 = A:
}  // namespace device_bit

// Methods of function 42h.
namespace seek_from {
inline constexpr uint8_t start = 0;
inline constexpr uint8_t current = 1;
inline constexpr uint8_t end = 2;
}  // namespace seek_from

// DOS upper-cases names letter by letter: a to z become A to Z, and no other
// byte changes (code page 437's accented letters keep their case).
constexpr char upper(char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch; }

using Handle = uint16_t;
inline constexpr Handle standard_input = 0;
inline constexpr Handle standard_output = 1;

struct Version {
  uint8_t major = 0;
  uint8_t minor = 0;
};

// MS-DOS, INT 21h.
class Dos {
 public:
  virtual ~Dos() = default;

  virtual Version version() = 0;                 // 30h
  virtual bool break_checking() = 0;             // 33h, AL=00h
  virtual void set_break_checking(bool on) = 0;  // 33h, AL=01h
  virtual uint8_t current_drive() = 0;           // 19h: 0 = A:, 2 = C:
  // 47h: drive 0 = default, 1 = A:. The path has no drive and no leading
  // backslash; it is empty at the root.
  virtual Answer<std::string> current_directory(uint8_t drive) = 0;

  // Full DOS paths, "C:\DIR\NAME.EXT", as the program resolved them.
  virtual Answer<Handle> open(std::string_view path, uint8_t access_code) = 0;  // 3Dh
  virtual Answer<Handle> create(std::string_view path, uint8_t attribute) = 0;  // 3Ch
  // 5Bh (DOS 3.0 and later): as 3Ch for a name with no file; a name that has
  // one fails with 50h and its file stays as it is.
  virtual Answer<Handle> create_new(std::string_view path, uint8_t attribute) = 0;
  virtual Outcome close(Handle handle) = 0;  // 3Eh
  // 3Fh: the count of bytes read; 0 at the end of the file.
  virtual Answer<uint16_t> read(Handle handle, std::span<uint8_t> into) = 0;
  // 40h: the count of bytes written, which may be short (a full disk). An
  // empty write cuts the file off at its current position.
  virtual Answer<uint16_t> write(Handle handle, std::span<const uint8_t> bytes) = 0;
  // 42h: the new position from the start of the file.
  virtual Answer<uint32_t> seek(Handle handle, int32_t offset, uint8_t method) = 0;
  // Whether both handles lead to one file, whatever names opened them: on a
  // host where a file may have several names (links), what holds a file
  // under one holds it under all. False for a device, for what is not a
  // handle, and where the host cannot tell. DOS had no such call, its disks
  // giving each file one name: its open compared the names.
  virtual bool same_file(Handle a, Handle b) = 0;
  virtual Answer<uint16_t> device_info(Handle handle) = 0;            // 44h, AL=00h
  virtual Outcome set_device_info(Handle handle, uint16_t info) = 0;  // 44h, AL=01h
  virtual uint16_t extended_error() = 0;                              // 59h, AX
  virtual Outcome disk_reset() = 0;                                   // 0Dh

  // With the hook set (INT 24h pointing at the program's handler), a
  // hardware fault ends the call as Outcome::Kind::critical. Without it the
  // call fails with dos_error::fail_on_int24, as if the user had answered
  // "Fail" at DOS's own prompt.
  virtual void set_critical_hook(bool installed) = 0;  // 25h/35h on INT 24h

  // 06h: one character to standard output, untranslated, no break check.
  virtual void console_output(uint8_t ch) = 0;
  // 0Ch with AL=00h: discard keys typed ahead.
  virtual void flush_keyboard() = 0;
  // 0Ch with AL=07h: discard keys typed ahead, then wait for one and read it
  // without echo. Break keys are ordinary keys here.
  virtual uint8_t flush_and_read_key() = 0;
};

// The cursor as the console shows it.
enum class CursorShape : uint8_t {
  hidden,
  underline,   // overwrite mode
  half_block,  // insert mode
  startup,     // whatever shape and visibility it had when the program started
};

// What became of what was drawn when the screen last changed behind the
// program (Bios::await_key). The PC's screen never did.
enum class ScreenMoved : uint8_t {
  no,  // the rows stayed where they were, cut or padded to the new size
  // Others drew on it meanwhile: what the program drew may be anywhere. The
  // cursor stands at the start of a new row below what they drew, where the
  // line being edited is to be drawn anew.
  from_cursor,
  // The host rewrapped its rows to the new width (a terminal that keeps
  // long lines whole): the cursor stands where the editor's cursor went.
  rewrapped,
  // The rows stayed as they were, but moved up or down together (a wider
  // terminal that joins no rows but brings back rows scrolled off): the
  // cursor stands where the editor's cursor went.
  shifted,
};

struct VideoState {
  bool text_mode = true;                // a text mode the console can use as it stands
  uint16_t columns = 80;                // W
  uint16_t rows = 25;                   // R
  uint16_t cursor_row = 1;              // 1-based
  uint16_t cursor_column = 1;           // 1-based
  ScreenMoved moved = ScreenMoved::no;  // at the last change of the screen
};

// BIOS key codes: scan code in the high byte, character code in the low
// byte, as INT 16h function 00h/10h answers them ("Left" is 0x4B00, Enter
// 0x1C0D, Ctrl-Break 0x0000).
using KeyCode = uint16_t;

// The PC's video BIOS (INT 10h) and keyboard BIOS (INT 16h).
class Bios {
 public:
  virtual ~Bios() = default;

  // The mode, the screen size and where the cursor is now (output of
  // function 06h to the screen moves it too).
  virtual VideoState video_state() = 0;
  // Sets a usable text mode: clears the screen, cursor at row 1, column 1.
  virtual void set_text_mode() = 0;
  virtual void set_cursor(uint16_t row, uint16_t column) = 0;  // 1-based
  virtual void set_cursor_shape(CursorShape shape) = 0;
  // The character with its attribute at row, column; the cursor stays.
  virtual void write_char(uint16_t row, uint16_t column, uint8_t ch, uint8_t attribute) = 0;
  // Rows top..bottom (1-based, full width) move up one row; bottom becomes
  // blank with attribute 07h.
  virtual void scroll_up(uint16_t top, uint16_t bottom) = 0;
  virtual bool key_waiting() = 0;  // INT 16h 01h/11h
  virtual KeyCode read_key() = 0;  // INT 16h 00h/10h: waits for a key
  // Waits until a key is waiting (read_key() then answers it at once) or
  // the screen changed behind the program, and answers true for a change,
  // once for each: a host's window resized, or the program stopped while
  // others used the screen. video_state() then tells its size, and nothing
  // drawn before can be counted on. The PC's screen never changed so:
  // there this answers false at once and read_key() does the waiting.
  virtual bool await_key() { return false; }

  // INT 15h, AH=86h: waits this long, doing nothing else; what was drawn is
  // on the screen meanwhile.
  virtual void wait(uint32_t microseconds) = 0;

  // What was drawn is on the screen before the program waits on something
  // other than the keyboard (a redirected standard input that has nothing
  // yet). The PC drew each character at once; a host that gathers its
  // drawing shows it here.
  virtual void present() {}
};

// One machine: DOS and the BIOS of the same PC.
class Machine {
 public:
  virtual ~Machine() = default;
  virtual Dos& dos() = 0;
  virtual Bios& bios() = 0;
};

// The machine the build was made for (the host's files and terminal). Its
// destructor puts back whatever it changed on the host, the terminal modes
// among them.
std::unique_ptr<Machine> open_host_machine();

}  // namespace glimro::platform
