// A machine in memory for tests: files in a map, a screen in an array, keys
// in a queue, every call recorded, and any DOS error, extended error,
// critical error or short write injectable at any call.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc_screen.h"
#include "platform/platform.h"

namespace glimro::platform {

class FakeBios;

class FakeDos : public Dos {
 public:
  struct File {
    std::string bytes;
    bool read_only = false;  // DOS's read-only attribute
    bool directory = false;
    bool character_device = false;  // writes vanish, reads give nothing
  };

  // The calls the fake records, one for each DOS function it stands for.
  enum class Op : uint8_t {
    current_directory,   // 47h
    open,                // 3Dh
    create,              // 3Ch
    create_new,          // 5Bh
    close,               // 3Eh
    read,                // 3Fh
    write,               // 40h
    seek,                // 42h
    same_file,           // whether two handles lead to one file
    device_info,         // 44h, AL=00h
    set_device_info,     // 44h, AL=01h
    disk_reset,          // 0Dh
    set_break_checking,  // 33h, AL=01h
    set_critical_hook,   // 25h on INT 24h
    read_key,            // 0Ch with AL=07h
  };

  // One call as the program made it: which call, the file concerned (the
  // path, or the path behind the handle), and its numbers.
  struct Call {
    Op op = Op::open;
    std::string path;  // "" for calls on no file
    Handle handle = 0;
    int64_t a = 0;  // access code, attribute, byte count, offset
    int64_t b = 0;  // seek method
  };

  // What an injected fault makes the nth matching call answer.
  struct Fault {
    Op op = Op::open;
    std::string path;                  // "" matches any file
    int nth = 1;                       // 1 = the first matching call
    Outcome outcome;                   // an error or critical error, or ok with a short write
    uint16_t extended = 0;             // what function 59h answers afterwards
    std::optional<uint16_t> short_by;  // for writes: store only this many bytes
    int seen = 0;                      // matching calls so far
  };

  explicit FakeDos(FakeBios* screen = nullptr) : screen_(screen) {}

  // --- set-up and inspection for tests ---
  std::map<std::string, File> files;  // by full DOS path, e.g. "C:\KEEN1.EXE"
  // Further names of files, as a host's links give them: opening or making
  // the name on the left reaches the file on the right.
  std::map<std::string, std::string> links;
  std::vector<Call> calls;
  std::vector<Fault> faults;
  Version dos_version{5, 0};
  bool break_flag = true;
  bool critical_hooked = false;
  uint8_t drive = 2;        // C:
  std::string directory;    // current directory of every drive, "" = root
  std::string stdin_bytes;  // bytes of a redirected standard input
  size_t stdin_read = 0;
  std::string stdout_bytes;  // bytes written to handle 1 (40h and 06h)
  bool input_is_console = false;
  bool output_is_console = false;
  std::deque<uint8_t> typed;  // what 0Ch/07h reads when input is the console
  int keyboard_flushes = 0;

  void fail_call(Op op, const std::string& path, int nth, uint16_t error, uint16_t extended = 0);
  void critical_call(Op op, const std::string& path, int nth, Critical c, uint16_t extended = 0);
  void short_write(const std::string& path, int nth, uint16_t written);
  // The calls of one op (on one file, when path is given), in order.
  std::vector<Call> calls_of(Op op, const std::string& path = "") const;
  size_t open_handles() const { return handles_.size(); }

  // --- Dos ---
  Version version() override;
  bool break_checking() override;
  void set_break_checking(bool on) override;
  uint8_t current_drive() override;
  Answer<std::string> current_directory(uint8_t drive) override;
  Answer<Handle> open(std::string_view path, uint8_t access_code) override;
  Answer<Handle> create(std::string_view path, uint8_t attribute) override;
  Answer<Handle> create_new(std::string_view path, uint8_t attribute) override;
  Outcome close(Handle handle) override;
  Answer<uint16_t> read(Handle handle, std::span<uint8_t> into) override;
  Answer<uint16_t> write(Handle handle, std::span<const uint8_t> bytes) override;
  Answer<uint32_t> seek(Handle handle, int32_t offset, uint8_t method) override;
  bool same_file(Handle a, Handle b) override;
  Answer<uint16_t> device_info(Handle handle) override;
  Outcome set_device_info(Handle handle, uint16_t info) override;
  uint16_t extended_error() override;
  Outcome disk_reset() override;
  void set_critical_hook(bool installed) override;
  void console_output(uint8_t ch) override;
  void flush_keyboard() override;
  uint8_t flush_and_read_key() override;

 private:
  struct Open {
    std::string path;  // the file's own, whatever name opened it
    uint8_t access = 0;
    uint32_t position = 0;
  };
  // Records the call; answers the injected fault that matches it, if any.
  std::optional<Fault> record(Call call);
  Outcome refuse(const Fault& f);
  // The directory a path names is there ("" is the root).
  bool directory_exists(const std::string& path) const;
  Open* find(Handle handle);
  std::string linked(const std::string& path) const;

  FakeBios* screen_;
  std::map<Handle, Open> handles_;
  Handle next_handle_ = 5;
  uint16_t extended_ = 0;
};

// The PC's screen and keyboard over cells in memory and keys in queues: the
// screen every host shares (PcScreen), drawing into the cells. Stricter than
// a PC: a character written or a cursor placed off the screen, or drawn in
// another colour than 07h, throws, since the program never does either.
class FakeBios : public PcScreen {
 public:
  FakeBios(uint16_t columns = 80, uint16_t rows = 25);

  // --- set-up and inspection for tests ---
  // Size and mode, and the cursor: where it stands when the screen is first
  // used, then where the BIOS has it.
  VideoState state;
  CursorShape shape = CursorShape::startup;
  std::vector<std::string> cells;  // one string of W characters per row
  std::deque<KeyCode> keys;        // what read_key answers, in order
  // Keys that arrive only once the queue is empty and the program waits:
  // typed "later", so they are not typed faster than shown.
  std::deque<KeyCode> later_keys;
  // Changes of the screen behind the program (its window resized, or others
  // drawing on it while the program was stopped), each coming when the
  // program waits for a key once after_keys keys have been read. The cells
  // keep what fits of them, as a terminal's window does.
  struct Change {
    size_t after_keys = 0;
    uint16_t columns = 80;
    uint16_t rows = 25;
    char others_drew = 0;  // every cell shows this character, if not 0
  };
  std::deque<Change> changes;
  size_t keys_read = 0;
  // Called each time the program waits for a key (after any change), so
  // that a test can look at the screen as the user sees it then.
  std::function<void(const FakeBios&)> awaiting;
  int text_mode_sets = 0;
  int bells = 0;
  uint64_t waited_microseconds = 0;
  int scrolls = 0;
  std::vector<CursorShape> shapes_shown;  // every shape set, in order

  std::string row(uint16_t r) const { return cells.at(r - 1); }
  // Row r without its trailing blanks.
  std::string text(uint16_t r) const;

  // --- Bios, checked ---
  void set_cursor(uint16_t row, uint16_t column) override;
  void write_char(uint16_t row, uint16_t column, uint8_t ch, uint8_t attribute) override;

 private:
  class Screen final : public ScreenHost {
   public:
    explicit Screen(FakeBios& bios) : bios_(bios) {}
    VideoState find_screen() override { return bios_.state; }
    void cursor_found(ScreenPosition at) override;
    void place_cursor(ScreenPosition at) override;
    void set_cursor_shape(CursorShape shape) override;
    void clear_screen() override;
    void write_cell(ScreenPosition at, uint8_t ch, uint8_t attribute) override;
    void scroll_up(uint16_t top, uint16_t bottom) override;
    void beep() override { ++bios_.bells; }
    void present() override {}
    bool key_waiting() override { return !bios_.keys.empty(); }
    KeyCode read_key() override;
    std::optional<ScreenSize> await_key() override;
    void discard_typed_keys() override { bios_.keys.clear(); }
    void wait(uint32_t microseconds) override { bios_.waited_microseconds += microseconds; }

   private:
    FakeBios& bios_;
  };

  Screen screen_{*this};
};

class FakeMachine : public Machine {
 public:
  FakeMachine(uint16_t columns = 80, uint16_t rows = 25) : bios_(columns, rows), dos_(&bios_) {}
  FakeDos& dos() override { return dos_; }
  FakeBios& bios() override { return bios_; }

 private:
  FakeBios bios_;
  FakeDos dos_;
};

}  // namespace glimro::platform
