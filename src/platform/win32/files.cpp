// DOS on Windows: the Win32 file API for the files, the console
// (console.cpp) for the screen and the keyboard.
//
// Names. The process's current directory is the root of drive C:, the only
// drive, as on the POSIX host; its own path never appears in a DOS name. A
// DOS path maps onto a path below the current directory:
//   C:\NAME.EXT      NAME.EXT
//   C:\DIR\NAME      DIR\NAME     ("/" separates as well as "\")
//   NAME, \NAME      the same as C:\NAME (the current directory is the root)
//   A:\NAME, D:...   invalid drive (0Fh)
// "." stays and ".." climbs within the path; climbing above the root, an
// empty component and a NUL byte are "path not found". Bytes 80h-FFh are
// the PC's code page 437 and become the Unicode letters they show.
//
// Case. Windows matches names without regard to case already, as DOS did,
// and makes a new file with the case given.
//
// Devices. Windows still knows the names DOS reserved for its devices (CON,
// AUX, PRN, NUL, COM1, LPT1, ...) in every directory and with any
// extension, and opens the device for them, as DOS did. This layer finds
// those names itself and opens the device by its own name, so that the
// outcome does not depend on which of them a Windows version still maps.
//
// Handles are small numbers, as DOS's were: a table of 20, the size of the
// table in a DOS program's PSP, with 0, 1 and 2 the process's standard
// handles. No free entry is DOS's "too many open files".
//
// No byte is translated anywhere: the Win32 calls have no text mode.
#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_core.h"
#include "platform/dos_path.h"
#include "platform/key_decoder.h"
#include "platform/platform.h"
#include "platform/error_table.h"
#include "platform/win32/errors.h"
#include "platform/win32/console.h"
#include "platform/win32/files.h"

namespace glimro::platform {
namespace {

// The operations, places and verdicts of the host's error table
// (errors.cpp), shared with the POSIX host's table.
using namespace host;
using K = Verdict::Kind;

constexpr uint16_t not_written = 0x0040;  // device word of a disk file: no write since open
constexpr size_t handle_count = 20;      // a PSP's job file table

void append_wide(std::wstring& out, std::string_view bytes) {
  for (const char ch : bytes) {
    const auto byte = uint8_t(ch);
    out.push_back(byte < 0x80 ? wchar_t(byte) : wchar_t(cp437_glyph(byte)));
  }
}

// The Windows path, relative to the current directory, of a split DOS path.
std::wstring host_path(const DosPath& parts) {
  std::wstring path;
  for (const std::string_view directory : parts.directories) {
    append_wide(path, directory);
    path.push_back(L'\\');
  }
  append_wide(path, parts.name);
  return path;
}

// The device a name stands for, by the rule Windows still applies: the part
// before the first full stop, blanks at its end ignored, is one of the
// device names. Answers the device's own Windows name.
std::optional<std::wstring> device_of(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& ch : base) ch = upper(ch);
  static constexpr std::string_view fixed[] = {"CON", "AUX", "PRN", "NUL", "CONIN$", "CONOUT$"};
  bool device = std::find(std::begin(fixed), std::end(fixed), base) != std::end(fixed);
  if (!device && base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")))
    device = base[3] >= '1' && base[3] <= '9';
  if (!device) return std::nullopt;
  std::wstring windows_name = L"\\\\.\\";
  append_wide(windows_name, base);
  return windows_name;
}

DWORD rights_of(uint8_t access_code) {
  switch (access_code) {
    case access::write_only:
      return GENERIC_WRITE;
    case access::read_write:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

// Compatibility mode: other programs, and this one, may open the file as
// well. A file someone holds without sharing refuses the open.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE open_existing(const std::wstring& path, DWORD rights) {
  return ::CreateFileW(path.c_str(), rights, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The Windows console for CON: its keyboard to read, its screen to write.
std::wstring console_device(const std::wstring& device, uint8_t access_code) {
  if (device != L"\\\\.\\CON") return device;
  return access_code == access::read_only ? L"CONIN$" : L"CONOUT$";
}

// The device type ntdll reports for a handle: FILE_DEVICE_NULL (15h) is NUL.
// Asked through ntdll, the one place Windows tells; 0 when it does not say.
ULONG device_type_of(HANDLE handle) {
  struct IoStatus {
    union {
      LONG status;
      void* pointer;
    };
    ULONG_PTR information;
  };
  struct DeviceInformation {
    ULONG device_type;
    ULONG characteristics;
  };
  using Query = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
  constexpr int file_fs_device_information = 4;
  static const auto query = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<Query>(
                                  reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryVolumeInformationFile")));
  }();
  if (query == nullptr) return 0;
  IoStatus status{};
  DeviceInformation information{};
  if (query(handle, &status, &information, sizeof information, file_fs_device_information) != 0) return 0;
  return information.device_type;
}
constexpr ULONG file_device_null = 0x15;

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// What the host call failed with, or the layer's own finding.
struct Failure {
  DWORD condition = 0;
  HANDLE handle = nullptr;  // the handle concerned, for where a critical error struck
  bool device_name = false;
};

class WindowsDos final : public Dos {
 public:
  explicit WindowsDos(WindowsConsole* console)
      : console_(console),
        input_is_console_(console != nullptr && is_console(::GetStdHandle(STD_INPUT_HANDLE))),
        output_is_console_(console != nullptr && is_console(::GetStdHandle(STD_OUTPUT_HANDLE))) {
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (size_t i = 0; i < 3; ++i) {
      const HANDLE h = ::GetStdHandle(standard[i]);
      if (h != nullptr && h != INVALID_HANDLE_VALUE) slots_[i] = Slot{h, false};
    }
  }

  ~WindowsDos() override {
    for (Slot& slot : slots_) {
      if (slot.handle != nullptr && slot.owned) ::CloseHandle(slot.handle);
    }
  }

  Version version() override { return {5, 0}; }
  bool break_checking() override { return break_checking_; }
  // Ctrl-C is a key for the whole run (the console's processed input is
  // off), so the flag is only what DOS keeps.
  void set_break_checking(bool on) override { break_checking_ = on; }
  uint8_t current_drive() override { return drive_c; }

  Answer<std::string> current_directory(uint8_t drive) override {
    if (drive != 0 && drive != drive_c + 1) return {refuse(dos_error::invalid_drive), {}};
    return {Outcome::success(), std::string()};  // the current directory is the root
  }

  Answer<Handle> open(std::string_view path, uint8_t access_code) override {
    if (access_code > access::read_write) return {refuse(dos_error::invalid_access_code), 0};
    DosPath parts;
    if (const uint16_t error = split_path(path, parts)) return {refuse(error), 0};
    const std::optional<Handle> free = free_slot();
    if (!free) return {fail({condition::no_free_handle}, Operation::open), 0};
    if (const auto device = device_of(parts.name)) return open_device(*device, access_code, *free, Operation::open);

    const std::wstring name = host_path(parts);
    bool write_protected = false;
    HANDLE handle = open_existing(name, rights_of(access_code));
    if (handle == INVALID_HANDLE_VALUE && access_code != access::read_only) {
      const DWORD refusal = ::GetLastError();
      if (judge(refusal, Operation::open).kind == K::open_read_only) {
        handle = open_existing(name, GENERIC_READ);
        write_protected = handle != INVALID_HANDLE_VALUE;
      }
      if (handle == INVALID_HANDLE_VALUE) ::SetLastError(refusal);  // report the first refusal
    }
    if (handle == INVALID_HANDLE_VALUE) return {fail({::GetLastError()}, Operation::open), 0};
    return finish_open(handle, *free, Operation::open, access_code != access::read_only, write_protected);
  }

  Answer<Handle> create(std::string_view path, uint8_t attribute) override {
    DosPath parts;
    if (const uint16_t error = split_path(path, parts)) return {refuse(error), 0};
    const std::optional<Handle> free = free_slot();
    if (!free) return {fail({condition::no_free_handle}, Operation::create), 0};
    if (const auto device = device_of(parts.name))
      return open_device(*device, access::read_write, *free, Operation::create);

    const std::wstring name = host_path(parts);
    // DOS's attribute bits are Windows's: read-only, hidden, system, archive.
    const DWORD attributes = attribute & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                          FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    // An existing file is cut to length 0 once its attributes allow it; else
    // the name is made. A file made by someone else between the two is taken
    // on the second round.
    for (int round = 0; round < 2; ++round) {
      HANDLE handle = open_existing(name, GENERIC_READ | GENERIC_WRITE);
      if (handle != INVALID_HANDLE_VALUE) return truncate_existing(handle, *free, attributes);
      if (::GetLastError() != ERROR_FILE_NOT_FOUND) return {fail({::GetLastError()}, Operation::create), 0};
      handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                             attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, nullptr);
      if (handle != INVALID_HANDLE_VALUE) return finish_open(handle, *free, Operation::create, false, false);
      if (::GetLastError() != ERROR_FILE_EXISTS) return {fail({::GetLastError()}, Operation::create), 0};
    }
    return {fail({ERROR_FILE_EXISTS}, Operation::create), 0};
  }

  Outcome close(Handle handle) override {
    Slot* slot = find(handle);
    if (slot == nullptr) return refuse(dos_error::invalid_handle);
    const Slot closing = *slot;
    *slot = Slot{};
    // The standard handles stay open underneath: the console works on them.
    if (!closing.owned || ::CloseHandle(closing.handle)) return Outcome::success();
    return fail({::GetLastError()}, Operation::close);
  }

  Answer<uint16_t> read(Handle handle, std::span<uint8_t> into) override {
    const Slot* slot = find(handle);
    if (slot == nullptr) return {refuse(dos_error::invalid_handle), 0};
    const auto count = DWORD(std::min<size_t>(into.size(), largest_count));
    DWORD got = 0;
    // Wine ends a pipe with a read that succeeds with no byte; Windows with
    // ERROR_BROKEN_PIPE. Both are the end of the file.
    if (::ReadFile(slot->handle, into.data(), count, &got, nullptr)) return {Outcome::success(), uint16_t(got)};
    const DWORD condition = ::GetLastError();
    if (judge(condition, Operation::read).kind == K::end_of_file) return {Outcome::success(), 0};
    return {fail({condition, slot->handle}, Operation::read), 0};
  }

  Answer<uint16_t> write(Handle handle, std::span<const uint8_t> bytes) override {
    Slot* slot = find(handle);
    if (slot == nullptr) return {refuse(dos_error::invalid_handle), 0};
    if (bytes.empty()) return cut(*slot);
    if (slot->write_protected)
      return {fail({condition::write_protected_handle, slot->handle}, Operation::write), 0};
    const size_t count = std::min<size_t>(bytes.size(), largest_count);
    size_t done = 0;
    while (done < count) {
      DWORD put = 0;
      if (::WriteFile(slot->handle, bytes.data() + done, DWORD(count - done), &put, nullptr)) {
        if (put == 0) break;  // the device takes no more
        done += put;
        continue;
      }
      const DWORD condition = ::GetLastError();
      if (judge(condition, Operation::write).kind == K::short_count) break;
      // What went out stays out; a fault after it is met by the next write.
      if (done > 0) break;
      return {fail({condition, slot->handle}, Operation::write), 0};
    }
    if (done > 0) slot->written = true;
    return {Outcome::success(), uint16_t(done)};
  }

  Answer<uint32_t> seek(Handle handle, int32_t offset, uint8_t method) override {
    const Slot* slot = find(handle);
    if (slot == nullptr) return {refuse(dos_error::invalid_handle), 0};
    DWORD from;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    switch (method) {
      case seek_from::start:
        from = FILE_BEGIN;
        distance.QuadPart = uint32_t(offset);  // CX:DX is a position, not a distance
        break;
      case seek_from::current:
        from = FILE_CURRENT;
        break;
      case seek_from::end:
        from = FILE_END;
        break;
      default:
        return {refuse(dos_error::invalid_function), 0};
    }
    // Pipes and consoles have no file pointer: DOS ignores a move on a
    // character device.
    if (::GetFileType(slot->handle) != FILE_TYPE_DISK) return {Outcome::success(), 0};
    LARGE_INTEGER position;
    if (::SetFilePointerEx(slot->handle, distance, &position, from))
      return {Outcome::success(), uint32_t(position.QuadPart)};
    const DWORD condition = ::GetLastError();
    if (judge(condition, Operation::seek).kind == K::wrap_position) {
      LARGE_INTEGER base{};
      const LARGE_INTEGER none{};
      const bool known = from == FILE_CURRENT ? ::SetFilePointerEx(slot->handle, none, &base, FILE_CURRENT) != 0
                                              : ::GetFileSizeEx(slot->handle, &base) != 0;
      if (known) {
        LARGE_INTEGER wrapped;
        wrapped.QuadPart = uint32_t(uint64_t(base.QuadPart) + uint64_t(int64_t(offset)));
        if (::SetFilePointerEx(slot->handle, wrapped, nullptr, FILE_BEGIN))
          return {Outcome::success(), uint32_t(wrapped.QuadPart)};
      }
    }
    return {fail({condition, slot->handle}, Operation::seek), 0};
  }

  Answer<uint16_t> device_info(Handle handle) override {
    const Slot* slot = find(handle);
    if (slot == nullptr) return {refuse(dos_error::invalid_handle), 0};
    const DWORD type = ::GetFileType(slot->handle);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
      return {fail({::GetLastError(), slot->handle}, Operation::device_control), 0};
    if (!is_device_type(type)) return {Outcome::success(), uint16_t(drive_c | (slot->written ? 0 : not_written))};
    // A pipe is a character device to DOS, as a redirection through a
    // temporary file was not; the console is CON, input and output at once.
    uint16_t info = device_bit::character_device;
    if (is_console(slot->handle)) info |= device_bit::console_input | device_bit::console_output;
    if (type == FILE_TYPE_CHAR && device_type_of(slot->handle) == file_device_null) info |= device_bit::null_device;
    if (slot->raw) info |= device_bit::raw_mode;
    return {Outcome::success(), info};
  }

  Outcome set_device_info(Handle handle, uint16_t info) override {
    Slot* slot = find(handle);
    if (slot == nullptr) return refuse(dos_error::invalid_handle);
    if ((info & 0xFF00) != 0 || !is_device_type(::GetFileType(slot->handle)))
      return refuse(dos_error::invalid_function);
    // Only the mode is kept: bytes pass through unchanged either way.
    slot->raw = (info & device_bit::raw_mode) != 0;
    return Outcome::success();
  }

  uint16_t extended_error() override { return extended_error_; }

  // DOS writes out its own sector buffers. This layer keeps none, and what
  // WriteFile took is seen by every other reader at once.
  Outcome disk_reset() override { return Outcome::success(); }

  void set_critical_hook(bool installed) override { critical_hook_ = installed; }

  void console_output(uint8_t ch) override {
    if (output_is_console_) {
      console_->teletype(ch);
      return;
    }
    // Function 06h writes to whatever handle 1 is; a byte that cannot be
    // written is lost.
    if (const Slot* slot = find(standard_output)) {
      DWORD put = 0;
      ::WriteFile(slot->handle, &ch, 1, &put, nullptr);
    }
  }

  void flush_keyboard() override {
    if (input_is_console_) console_->discard_typed_keys();
  }

  uint8_t flush_and_read_key() override {
    if (input_is_console_) {
      console_->discard_typed_keys();
      return console_->read_char();
    }
    // Redirected: nothing to discard, the next byte is the key.
    uint8_t ch = 0;
    DWORD got = 0;
    const Slot* slot = find(standard_input);
    if (slot == nullptr || !::ReadFile(slot->handle, &ch, 1, &got, nullptr) || got != 1) return 0;
    return ch;
  }

 private:
  // One entry of the handle table, and what DOS keeps about it beyond what
  // Windows does.
  struct Slot {
    HANDLE handle = nullptr;  // null: the entry is free
    bool owned = true;        // closed here; the standard handles are not
    bool write_protected = false;  // opened for writing on a write-protected disk
    bool written = false;          // bit 6 of a disk file's device word, inverted
    bool raw = false;              // bit 5 of a device's word
  };

  static bool is_device_type(DWORD type) { return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE; }

  Slot* find(Handle handle) {
    if (handle >= slots_.size() || slots_[handle].handle == nullptr) return nullptr;
    return &slots_[handle];
  }

  std::optional<Handle> free_slot() const {
    for (Handle h = 0; h < slots_.size(); ++h) {
      if (slots_[h].handle == nullptr) return h;
    }
    return std::nullopt;
  }

  Outcome refuse(uint16_t code) {
    extended_error_ = code;
    return Outcome::failed(code);
  }

  // The DOS outcome of a failed host call.
  Outcome fail(Failure failure, Operation operation) {
    const Verdict verdict = judge(failure.condition, operation);
    if (verdict.kind == K::error) {
      extended_error_ = verdict.extended;
      return Outcome::failed(verdict.code);
    }
    if (verdict.kind != K::critical) {
      // The callers act on every other verdict themselves.
      return refuse(dos_error::access_denied);
    }
    if (!critical_hook_) return refuse(dos_error::fail_on_int24);  // DOS's own prompt, answered "Fail"
    extended_error_ = verdict.extended;
    Place place = verdict.place;
    if (failure.device_name) place = Place::device;
    if (place == Place::handle) place = place_of(failure.handle);
    return Outcome::critical_error(critical_for(uint8_t(verdict.code), operation, place));
  }

  static Place place_of(HANDLE handle) {
    return handle != nullptr && is_device_type(::GetFileType(handle)) ? Place::device : Place::disk;
  }

  // A DOS device name: the device, opened as DOS would have opened it.
  Answer<Handle> open_device(const std::wstring& device, uint8_t access_code, Handle slot, Operation operation) {
    const HANDLE handle = ::CreateFileW(console_device(device, access_code).c_str(), rights_of(access_code),
                                        share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD condition = ::GetLastError();
      if (condition == ERROR_FILE_NOT_FOUND || condition == ERROR_PATH_NOT_FOUND)
        condition = condition::device_missing;
      return {fail({condition, nullptr, true}, operation), 0};
    }
    slots_[slot] = Slot{handle};
    return {Outcome::success(), slot};
  }

  // The checks DOS makes on what it opened, made on the handle itself.
  // `check_read_only`: refuse a file with DOS's read-only attribute, which
  // binds every program (Windows refuses such an open itself, but not every
  // Windows-like host does for an administrator; not after a create, which
  // may make one).
  Answer<Handle> finish_open(HANDLE handle, Handle slot, Operation operation, bool check_read_only,
                             bool write_protected) {
    if (::GetFileType(handle) == FILE_TYPE_DISK) {
      BY_HANDLE_FILE_INFORMATION information{};
      if (!::GetFileInformationByHandle(handle, &information)) {
        const DWORD condition = ::GetLastError();
        ::CloseHandle(handle);
        return {fail({condition}, operation), 0};
      }
      DWORD condition = 0;
      if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        condition = condition::directory_as_file;
      } else if (check_read_only && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        condition = condition::read_only_attribute;
      }
      if (condition != 0) {
        ::CloseHandle(handle);
        return {fail({condition}, operation), 0};
      }
    }
    slots_[slot] = Slot{handle};
    slots_[slot].write_protected = write_protected;
    return {Outcome::success(), slot};
  }

  // Create over an existing file: DOS refuses a read-only one and cuts any
  // other to length 0; a device is opened as it is.
  Answer<Handle> truncate_existing(HANDLE handle, Handle slot, DWORD attributes) {
    if (::GetFileType(handle) == FILE_TYPE_DISK) {
      BY_HANDLE_FILE_INFORMATION information{};
      DWORD condition = 0;
      if (!::GetFileInformationByHandle(handle, &information)) {
        condition = ::GetLastError();
      } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        condition = condition::directory_as_file;
      } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        condition = condition::read_only_attribute;
      } else {
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
          condition = ::GetLastError();
        } else if (attributes != 0) {
          FILE_BASIC_INFO basic{};
          if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
            basic.FileAttributes = attributes;
            ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
          }
        }
      }
      if (condition != 0) {
        ::CloseHandle(handle);
        return {fail({condition}, Operation::create), 0};
      }
    }
    return finish_open(handle, slot, Operation::create, false, false);
  }

  // An empty write: the file ends at the current position. A device has no
  // end to move.
  Answer<uint16_t> cut(Slot& slot) {
    if (::GetFileType(slot.handle) != FILE_TYPE_DISK) return {Outcome::success(), 0};
    if (slot.write_protected) return {fail({condition::write_protected_handle, slot.handle}, Operation::write), 0};
    if (!::SetEndOfFile(slot.handle)) return {fail({::GetLastError(), slot.handle}, Operation::write), 0};
    slot.written = true;
    return {Outcome::success(), 0};
  }

  WindowsConsole* console_;
  const bool input_is_console_;
  const bool output_is_console_;
  bool break_checking_ = false;
  bool critical_hook_ = false;
  uint16_t extended_error_ = dos_error::none;
  std::array<Slot, handle_count> slots_{};
};

}  // namespace

std::unique_ptr<Dos> make_windows_dos(WindowsConsole* console) { return std::make_unique<WindowsDos>(console); }


}  // namespace glimro::platform
