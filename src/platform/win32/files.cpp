// The files of Windows, as DOS (dos_core.h) uses them: the Win32 file API.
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
// and makes a new file with the case given: the DOS core asks its open
// alone, and never has a directory listed (NameCase::blind).
//
// Devices. Windows still knows the names DOS reserved for its devices (CON,
// AUX, PRN, NUL, COM1, LPT1, ...) in every directory and with any
// extension, and opens the device for them, as DOS did. This layer finds
// those names itself and opens the device by its own name, so that the
// outcome does not depend on which of them a Windows version still maps.
//
// Handles are small numbers, as DOS's were: DOS's own table of 20, with 0,
// 1 and 2 the process's standard handles (HandleNumbers::table).
//
// No byte is translated anywhere: the Win32 calls have no text mode.
//
// Break keys. Ctrl-C and Ctrl-Break come as console control events, which
// QuietBreakKeys keeps. A pipe as the standard input is waited on in steps,
// looking for a break key between them, since a read of a pipe cannot be
// ended from outside; a file never waits.
#include "platform/win32/files.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_core.h"
#include "platform/dos_path.h"
#include "platform/cp437.h"
#include "platform/error_table.h"
#include "platform/platform.h"
#include "platform/win32/console.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/errors.h"
#include "platform/win32/written_files.h"

namespace glimro::platform {
namespace {

// The operations and verdicts of the host's error table (errors.cpp),
// shared with the POSIX host's table.
using host::Operation;
using host::Verdict;
using K = Verdict::Kind;

HostFile file_of(HANDLE handle) { return reinterpret_cast<HostFile>(handle); }
HANDLE handle_of(HostFile file) { return reinterpret_cast<HANDLE>(file); }

HostStatus status_of(DWORD condition, bool at_device = false) { return {HostCondition(condition), at_device}; }
HostOpened refused(DWORD condition, bool at_device = false) { return {status_of(condition, at_device)}; }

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

bool is_device_type(DWORD type) { return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE; }

// A pipe is a character device to DOS, as a redirection through a
// temporary file was not; the console is CON.
HostKind kind_of(HANDLE handle, DWORD type) {
  if (!is_device_type(type)) return HostKind::disk_file;
  if (is_console(handle)) return HostKind::console;
  if (type == FILE_TYPE_CHAR && device_type_of(handle) == file_device_null) return HostKind::null_device;
  return HostKind::device;
}

// How long a wait for a pipe's bytes lasts before it looks again; a break
// key ends it at once.
constexpr uint32_t pipe_poll_milliseconds = 10;

class WindowsFiles final : public HostFiles {
 public:
  WindowsFiles(QuietBreakKeys* breaks, WrittenFiles* written) : breaks_(breaks), written_(written) {
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (size_t i = 0; i < standard_.size(); ++i) standard_[i] = ::GetStdHandle(which[i]);
  }

  HandleNumbers numbering() const override { return HandleNumbers::table; }
  std::optional<HostFile> inherited(Handle handle) override {
    if (handle >= standard_.size()) return std::nullopt;
    const HANDLE inherited = standard_[handle];
    if (inherited == nullptr || inherited == INVALID_HANDLE_VALUE) return std::nullopt;
    return file_of(inherited);
  }

  // Windows finds names without regard to case itself, as DOS did: its
  // one open is the whole lookup, and a directory is never listed for it.
  NameCase name_case() const override { return NameCase::blind; }

  HostOpened open(const DosPath& parts, uint8_t access_code) override {
    if (const auto device = device_of(parts.name)) return open_device(*device, access_code);
    OwnedHandle handle(open_existing(host_path(parts), rights_of(access_code)));
    if (!handle.valid()) return refused(::GetLastError());
    const HostOpened opened = finish_open(std::move(handle));
    if (access_code != access::read_only) note_opened(opened, parts, false);
    return opened;
  }

  // A new file of the name as given; the core found none there.
  HostOpened make(const DosPath& parts, uint8_t attribute) override {
    if (const auto device = device_of(parts.name)) return open_device(*device, access::read_write);
    // DOS's attribute bits are Windows's: read-only, hidden, system, archive.
    const DWORD attributes =
        attribute & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    OwnedHandle made(::CreateFileW(host_path(parts).c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                                   CREATE_NEW, attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, nullptr));
    if (!made.valid()) return refused(::GetLastError());
    const HostOpened opened = finish_open(std::move(made));
    note_opened(opened, parts, true);
    return opened;
  }

  // Wine ends a pipe with a read that succeeds with no byte; Windows with
  // ERROR_BROKEN_PIPE, which the table calls the end of the file.
  HostAnswer<size_t> read(HostFile file, std::span<uint8_t> into) override {
    DWORD got = 0;
    if (!::ReadFile(handle_of(file), into.data(), DWORD(into.size()), &got, nullptr))
      return {status_of(::GetLastError()), 0};
    return {{}, got};
  }

  HostAnswer<size_t> write(HostFile file, std::span<const uint8_t> bytes) override {
    DWORD put = 0;
    if (!::WriteFile(handle_of(file), bytes.data(), DWORD(bytes.size()), &put, nullptr))
      return {status_of(::GetLastError()), 0};
    if (put > 0 && written_ != nullptr) written_->wrote(file);
    return {{}, put};
  }

  HostAnswer<uint64_t> seek(HostFile file, int64_t distance, uint8_t from) override {
    static constexpr DWORD method[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};  // by seek_from
    LARGE_INTEGER move;
    move.QuadPart = distance;
    LARGE_INTEGER position;
    if (!::SetFilePointerEx(handle_of(file), move, &position, method[from])) return {status_of(::GetLastError()), 0};
    return {{}, uint64_t(position.QuadPart)};
  }

  HostStatus cut(HostFile file) override {
    if (!::SetEndOfFile(handle_of(file))) return status_of(::GetLastError());
    if (written_ != nullptr) written_->cut(file);
    return {};
  }

  // DOS's attribute bits are Windows's: read-only, hidden, system, archive.
  // Attributes Windows keeps from the program are no refusal of the create,
  // whose file is cut already.
  HostStatus set_attributes(HostFile file, uint8_t attribute) override {
    const DWORD attributes =
        attribute & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    FILE_BASIC_INFO basic{};
    if (attributes != 0 && ::GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic)) {
      basic.FileAttributes = attributes;
      ::SetFileInformationByHandle(handle_of(file), FileBasicInfo, &basic, sizeof basic);
    }
    return {};
  }

  HostStatus close(HostFile file) override {
    // The standard handles stay open underneath: the console works on them.
    if (std::find(standard_.begin(), standard_.end(), handle_of(file)) != standard_.end()) return {};
    if (written_ != nullptr) written_->closed(file);
    if (!::CloseHandle(handle_of(file))) return status_of(::GetLastError());
    return {};
  }

  HostAnswer<HostKind> kind(HostFile file) override {
    const HANDLE handle = handle_of(file);
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return {status_of(::GetLastError()), {}};
    return {{}, kind_of(handle, type)};
  }

  // The volume serial number and the file index: a file's own, whichever
  // of its names (hard links) opened it.
  std::optional<HostIdentity> identity(HostFile file) override {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle_of(file), &information)) return std::nullopt;
    return HostIdentity{information.dwVolumeSerialNumber,
                        (uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
  }

  bool take_break() override { return breaks_ != nullptr && breaks_->take(); }

  HostStatus await_input(HostFile file) override {
    const HANDLE handle = handle_of(file);
    if (breaks_ == nullptr || ::GetFileType(handle) != FILE_TYPE_PIPE) return {};
    while (true) {
      DWORD waiting = 0;
      // A pipe that cannot be looked into (its writer gone) is left to the
      // read, which meets the same.
      if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) return {};
      if (breaks_->wait(pipe_poll_milliseconds)) return status_of(host::condition::break_key);
    }
  }

  Verdict judge(HostCondition condition, Operation operation) const override {
    return host::judge(DWORD(condition), operation);
  }

 private:
  // A DOS device name: the device, opened as DOS would have opened it.
  HostOpened open_device(const std::wstring& device, uint8_t access_code) {
    OwnedHandle handle(::CreateFileW(console_device(device, access_code).c_str(), rights_of(access_code), share_all,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle.valid()) {
      DWORD condition = ::GetLastError();
      if (condition == ERROR_FILE_NOT_FOUND || condition == ERROR_PATH_NOT_FOUND)
        condition = host::condition::device_missing;
      return refused(condition, true);
    }
    const HostKind kind = kind_of(handle.get(), ::GetFileType(handle.get()));
    return {{}, file_of(handle.release()), kind};
  }

  // What DOS checks of what it opened, told of the handle itself: a
  // directory, or a file with the read-only attribute, which binds every
  // program (Windows refuses such an open for writing itself, but not every
  // Windows-like host does for an administrator).
  HostOpened finish_open(OwnedHandle handle) {
    const DWORD type = ::GetFileType(handle.get());
    HostOpened opened{{}, 0, kind_of(handle.get(), type)};
    if (type == FILE_TYPE_DISK) {
      BY_HANDLE_FILE_INFORMATION information{};
      if (!::GetFileInformationByHandle(handle.get(), &information)) return refused(::GetLastError());
      opened.directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      opened.read_only = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    }
    opened.file = file_of(handle.release());
    return opened;
  }

  // A disk file opened for writing, for the account of what was written.
  void note_opened(const HostOpened& opened, const DosPath& parts, bool made) {
    if (written_ == nullptr || !opened.ok() || opened.kind != HostKind::disk_file) return;
    std::string name;
    for (const std::string_view directory : parts.directories) {
      name += directory;
      name += '\\';
    }
    name += parts.name;
    written_->opened(opened.file, name, made);
  }

  std::array<HANDLE, 3> standard_{};  // what handles 0, 1 and 2 stand on
  QuietBreakKeys* const breaks_;
  WrittenFiles* const written_;
};

}  // namespace

std::unique_ptr<HostFiles> make_windows_files(QuietBreakKeys* breaks, WrittenFiles* written) {
  return std::make_unique<WindowsFiles>(breaks, written);
}

}  // namespace glimro::platform
