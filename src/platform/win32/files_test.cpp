// DOS over the Win32 file API, tested on real files in a temporary
// directory that stands as the root of drive C:, and on real pipes, NUL and
// files held by another handle.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "harness/dos_outcomes.h"

namespace glimro::platform {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A temporary directory as the current one, and the machine over it. The
// standard handles may be replaced before the machine is made.
class WindowsDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    root_ = fs::path(temp) / (L"glimro-dos-" + std::to_wstring(::GetCurrentProcessId()));
    fs::create_directories(root_ / L"SUB");
    previous_ = fs::current_path();
    fs::current_path(root_);
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE}) saved_std_.push_back(::GetStdHandle(which));
  }

  void TearDown() override {
    machine_.reset();
    ::SetStdHandle(STD_INPUT_HANDLE, saved_std_[0]);
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_std_[1]);
    for (HANDLE h : held_) ::CloseHandle(h);
    fs::current_path(previous_);
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  Dos& dos() {
    if (!machine_) machine_ = open_host_machine();
    return machine_->dos();
  }

  // Another program's handle on a file, for the rest of the test.
  HANDLE hold(const wchar_t* name, DWORD share) {
    const HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    held_.push_back(h);
    return h;
  }

  Handle open_ok(std::string_view path, uint8_t access_code) {
    const Answer<Handle> a = dos().open(path, access_code);
    EXPECT_TRUE(a.ok()) << path << ": error " << a.outcome.error;
    return a.value;
  }

  std::string read_all(Handle h) {
    std::string got;
    uint8_t buffer[700];
    while (true) {
      const Answer<uint16_t> r = dos().read(h, buffer);
      EXPECT_TRUE(r.ok());
      if (!r.ok() || r.value == 0) return got;
      got.append(reinterpret_cast<const char*>(buffer), r.value);
    }
  }

  fs::path root_;
  fs::path previous_;
  std::vector<HANDLE> saved_std_;
  std::vector<HANDLE> held_;
  std::unique_ptr<Machine> machine_;
};

// How DOS names map onto the directory below the root, and what each
// refusal is.
TEST_F(WindowsDosTest, NamesMapBelowTheCurrentDirectory) {
  write_file(root_ / L"Keen1.Exe", "game");
  write_file(root_ / L"SUB" / L"FILE.TXT", "sub");
  struct Case {
    const char* path;
    uint8_t access;
    uint16_t error;  // 0: opens, and reads `contents`
    const char* contents;
  } cases[] = {
      {"C:\\KEEN1.EXE", access::read_write, 0, "game"},
      {"c:\\keen1.exe", access::read_only, 0, "game"},
      {"KEEN1.EXE", access::read_only, 0, "game"},
      {"\\KEEN1.EXE", access::write_only, 0, nullptr},
      {"C:/SUB/FILE.TXT", access::read_only, 0, "sub"},
      {"C:\\SUB\\..\\KEEN1.EXE", access::read_only, 0, "game"},
      {"C:\\.\\SUB\\.\\FILE.TXT", access::read_only, 0, "sub"},
      {"C:\\sub\\file.txt", access::read_only, 0, "sub"},
      {"C:\\MISSING.EXE", access::read_only, dos_error::file_not_found, nullptr},
      {"C:\\NODIR\\FILE.TXT", access::read_only, dos_error::path_not_found, nullptr},
      {"C:\\KEEN1.EXE\\FILE.TXT", access::read_only, dos_error::path_not_found, nullptr},
      {"C:\\..\\KEEN1.EXE", access::read_only, dos_error::path_not_found, nullptr},
      {"C:\\SUB\\\\FILE.TXT", access::read_only, dos_error::path_not_found, nullptr},
      {"C:\\", access::read_only, dos_error::path_not_found, nullptr},
      {"D:\\KEEN1.EXE", access::read_only, dos_error::invalid_drive, nullptr},
      {"C:\\SUB", access::read_only, dos_error::access_denied, nullptr},
      {"C:\\SUB", access::read_write, dos_error::access_denied, nullptr},
      {"C:\\KEEN1.EXE", 3, dos_error::invalid_access_code, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Answer<Handle> a = dos().open(c.path, c.access);
    if (c.error != 0) {
      EXPECT_EQ(a.outcome.kind, Outcome::Kind::error);
      EXPECT_EQ(a.outcome.error, c.error);
      EXPECT_EQ(dos().extended_error(), c.error);
      continue;
    }
    ASSERT_TRUE(a.ok()) << "error " << a.outcome.error;
    if (c.contents != nullptr) {
      EXPECT_EQ(read_all(a.value), c.contents);
    }
    EXPECT_TRUE(dos().close(a.value).ok());
  }
}

// DOS's name bytes are code page 437: 82h is é and E9h is Θ on Windows too.
TEST_F(WindowsDosTest, NameBytesAreCodePage437) {
  const Answer<Handle> made = dos().create("C:\\\x82T\xE9.TXT", 0);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(dos().close(made.value).ok());
  EXPECT_TRUE(fs::exists(root_ / L"\u00E9T\u0398.TXT"));
}

// Every byte goes out and comes back as it is, CR, LF and 1Ah included.
TEST_F(WindowsDosTest, NoByteIsTranslated) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  all += "\r\n\n\r\x1a";
  const Answer<Handle> made = dos().create("C:\\BYTES.BIN", 0);
  ASSERT_TRUE(made.ok());
  const Answer<uint16_t> put = dos().write(made.value, bytes_of(all));
  ASSERT_TRUE(put.ok());
  EXPECT_EQ(put.value, all.size());
  EXPECT_TRUE(dos().close(made.value).ok());
  EXPECT_EQ(read_file(root_ / L"BYTES.BIN"), all);
  const Handle h = open_ok("C:\\BYTES.BIN", access::read_only);
  EXPECT_EQ(read_all(h), all);
}

// Create cuts an existing file of any case to length 0 and keeps its name;
// an empty write cuts a file at the file pointer.
TEST_F(WindowsDosTest, CreateAndEmptyWriteCutFiles) {
  write_file(root_ / L"old.txt", "0123456789");
  const Answer<Handle> made = dos().create("C:\\OLD.TXT", 0);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(read_file(root_ / L"old.txt"), "");
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().wstring());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"SUB", L"old.txt"}));
  ASSERT_TRUE(dos().write(made.value, bytes_of("abcdef")).ok());
  ASSERT_EQ(dos().seek(made.value, 2, seek_from::start).value, 2u);
  EXPECT_TRUE(dos().write(made.value, {}).ok());
  EXPECT_TRUE(dos().close(made.value).ok());
  EXPECT_EQ(read_file(root_ / L"old.txt"), "ab");
}

// The file pointer is DOS's unsigned 32-bit number: a move before the
// start wraps around; a character device has none to move.
TEST_F(WindowsDosTest, SeekKeepsDosArithmetic) {
  write_file(root_ / L"TEN.BIN", "0123456789");
  const Handle h = open_ok("C:\\TEN.BIN", access::read_only);
  struct Case {
    int32_t offset;
    uint8_t method;
    uint32_t position;
  } cases[] = {
      {0, seek_from::end, 10},
      {-3, seek_from::end, 7},
      {2, seek_from::current, 9},
      {4, seek_from::start, 4},
      {-5, seek_from::current, 0xFFFFFFFF},
      {-11, seek_from::end, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    const Answer<uint32_t> a = dos().seek(h, c.offset, c.method);
    ASSERT_TRUE(a.ok()) << c.offset;
    EXPECT_EQ(a.value, c.position) << c.offset;
  }
  EXPECT_EQ(dos().seek(h, 0, 3).outcome.error, dos_error::invalid_function);
  const Handle nul = open_ok("C:\\NUL", access::read_only);
  const Answer<uint32_t> on_device = dos().seek(nul, 100, seek_from::start);
  EXPECT_TRUE(on_device.ok());
  EXPECT_EQ(on_device.value, 0u);
}

// DOS's read-only attribute refuses writing and creating over the file,
// for everyone; reading is allowed. Create gives the attribute and still
// answers a handle to write with.
TEST_F(WindowsDosTest, ReadOnlyAttribute) {
  write_file(root_ / L"LOCKED.TXT", "kept");
  ASSERT_TRUE(::SetFileAttributesW(L"LOCKED.TXT", FILE_ATTRIBUTE_READONLY));
  for (uint8_t access_code : {access::read_write, access::write_only}) {
    const Answer<Handle> a = dos().open("C:\\LOCKED.TXT", access_code);
    EXPECT_EQ(a.outcome.error, dos_error::access_denied);
    EXPECT_EQ(dos().extended_error(), dos_error::access_denied);
  }
  EXPECT_EQ(dos().create("C:\\LOCKED.TXT", 0).outcome.error, dos_error::access_denied);
  EXPECT_EQ(read_all(open_ok("C:\\LOCKED.TXT", access::read_only)), "kept");

  const Answer<Handle> made = dos().create("C:\\MADE.TXT", 0x01);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(dos().write(made.value, bytes_of("new")).value, 3u);
  EXPECT_TRUE(dos().close(made.value).ok());
  EXPECT_EQ(read_file(root_ / L"MADE.TXT"), "new");
  EXPECT_NE(::GetFileAttributesW(L"MADE.TXT") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(dos().open("C:\\MADE.TXT", access::write_only).outcome.error, dos_error::access_denied);
}

// A file another program holds without sharing is DOS's sharing violation:
// access denied, explained by function 59h as 20h.
TEST_F(WindowsDosTest, FileHeldWithoutSharingIsASharingViolation) {
  hold(L"HELD.TXT", 0);
  for (uint8_t access_code : {access::read_write, access::write_only, access::read_only}) {
    const Answer<Handle> a = dos().open("C:\\HELD.TXT", access_code);
    EXPECT_EQ(a.outcome.error, dos_error::access_denied);
    EXPECT_EQ(dos().extended_error(), dos_error::sharing_violation);
  }
  EXPECT_EQ(dos().create("C:\\HELD.TXT", 0).outcome.error, dos_error::access_denied);
  EXPECT_EQ(dos().extended_error(), dos_error::sharing_violation);

  // Held with sharing, it opens; this program may open a file twice.
  hold(L"SHARED.TXT", FILE_SHARE_READ | FILE_SHARE_WRITE);
  const Handle first = open_ok("C:\\SHARED.TXT", access::read_write);
  const Handle second = open_ok("C:\\SHARED.TXT", access::read_write);
  EXPECT_NE(first, second);
}

// A byte range another handle has locked is DOS's lock violation, 21h.
TEST_F(WindowsDosTest, LockedRangeIsALockViolation) {
  const HANDLE locker = hold(L"RANGE.TXT", FILE_SHARE_READ | FILE_SHARE_WRITE);
  DWORD put = 0;
  ASSERT_TRUE(::WriteFile(locker, "0123456789", 10, &put, nullptr));
  ASSERT_TRUE(::LockFile(locker, 0, 0, 10, 0));
  // Whether the host enforces the lock on other handles at all.
  const HANDLE other =
      ::CreateFileW(L"RANGE.TXT", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  char byte;
  DWORD got = 0;
  const bool enforced = !::ReadFile(other, &byte, 1, &got, nullptr) && ::GetLastError() == ERROR_LOCK_VIOLATION;
  ::CloseHandle(other);
  if (!enforced) GTEST_SKIP() << "this host does not enforce byte-range locks on other handles";

  const Handle h = open_ok("C:\\RANGE.TXT", access::read_write);
  uint8_t buffer[4];
  EXPECT_EQ(dos().read(h, buffer).outcome.error, dos_error::access_denied);
  EXPECT_EQ(dos().extended_error(), dos_error::lock_violation);
  EXPECT_EQ(dos().write(h, bytes_of("x")).outcome.error, dos_error::access_denied);
  EXPECT_EQ(dos().extended_error(), dos_error::lock_violation);
}

// The handle table of a DOS program has 20 entries, 0 to 2 the standard
// handles: 17 files, then "too many open files"; a closed handle is free
// again and no longer valid.
TEST_F(WindowsDosTest, HandlesComeFromATableOfTwenty) {
  write_file(root_ / L"F.TXT", "f");
  std::vector<Handle> handles;
  for (int i = 0; i < 17; ++i) handles.push_back(open_ok("C:\\F.TXT", access::read_only));
  EXPECT_EQ(handles.front(), 3);
  EXPECT_EQ(handles.back(), 19);
  EXPECT_EQ(dos().open("C:\\F.TXT", access::read_only).outcome.error, dos_error::too_many_open_files);
  EXPECT_EQ(dos().create("C:\\G.TXT", 0).outcome.error, dos_error::too_many_open_files);
  EXPECT_FALSE(fs::exists(root_ / L"G.TXT"));

  EXPECT_TRUE(dos().close(handles[4]).ok());
  EXPECT_EQ(dos().close(handles[4]).error, dos_error::invalid_handle);
  uint8_t byte;
  EXPECT_EQ(dos().read(handles[4], std::span<uint8_t>(&byte, 1)).outcome.error, dos_error::invalid_handle);
  EXPECT_EQ(dos().device_info(200).outcome.error, dos_error::invalid_handle);
  EXPECT_EQ(open_ok("C:\\F.TXT", access::read_only), handles[4]);
}

// Transfers in the direction a handle was not opened for are refused.
TEST_F(WindowsDosTest, WrongDirectionIsAccessDenied) {
  write_file(root_ / L"F.TXT", "f");
  const Handle reading = open_ok("C:\\F.TXT", access::read_only);
  EXPECT_EQ(dos().write(reading, bytes_of("x")).outcome.error, dos_error::access_denied);
  const Handle writing = open_ok("C:\\F.TXT", access::write_only);
  uint8_t byte;
  EXPECT_EQ(dos().read(writing, std::span<uint8_t>(&byte, 1)).outcome.error, dos_error::access_denied);
  EXPECT_EQ(read_file(root_ / L"F.TXT"), "f");
}

// The device information word: a disk file is on drive C: and not yet
// written; a pipe and NUL are character devices without the console's bits
// (redirected), NUL with its own bit; raw mode is kept for devices only.
TEST_F(WindowsDosTest, DeviceInformation) {
  HANDLE pipe_read = nullptr;
  HANDLE pipe_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&pipe_read, &pipe_write, nullptr, 0));
  const HANDLE nul =
      ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ::SetStdHandle(STD_INPUT_HANDLE, pipe_read);
  ::SetStdHandle(STD_OUTPUT_HANDLE, nul);
  held_.insert(held_.end(), {pipe_read, pipe_write, nul});

  EXPECT_EQ(dos().device_info(standard_input).value, 0x0080);
  EXPECT_EQ(dos().device_info(standard_output).value, 0x0084);
  EXPECT_TRUE(dos().set_device_info(standard_output, 0x00A4).ok());
  EXPECT_EQ(dos().device_info(standard_output).value, 0x00A4);

  const Answer<Handle> made = dos().create("C:\\DISK.TXT", 0);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(dos().device_info(made.value).value, 0x0042);
  EXPECT_EQ(dos().set_device_info(made.value, 0x0020).error, dos_error::invalid_function);
  ASSERT_TRUE(dos().write(made.value, bytes_of("x")).ok());
  EXPECT_EQ(dos().device_info(made.value).value, 0x0002);
}

// The names DOS kept for its devices are the devices, in any directory and
// with any extension; nothing is made on the disk for them.
TEST_F(WindowsDosTest, DeviceNamesAreDevices) {
  for (const char* path : {"C:\\NUL", "C:\\nul.txt", "C:\\SUB\\NUL.EXE", "C:\\NUL  .X"}) {
    SCOPED_TRACE(path);
    const Handle h = open_ok(path, access::read_write);
    EXPECT_EQ(dos().device_info(h).value & 0x0084, 0x0084);
    EXPECT_EQ(dos().write(h, bytes_of("gone")).value, 4u);
    uint8_t byte;
    EXPECT_EQ(dos().read(h, std::span<uint8_t>(&byte, 1)).value, 0u);
    EXPECT_TRUE(dos().close(h).ok());
    const Answer<Handle> made = dos().create(path, 0);
    ASSERT_TRUE(made.ok());
    EXPECT_NE(dos().device_info(made.value).value & 0x0080, 0);
    EXPECT_TRUE(dos().close(made.value).ok());
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);  // SUB alone
  EXPECT_TRUE(fs::is_empty(root_ / L"SUB"));
}

// Pipes: the end of one whose writer has gone is the end of the file
// (Windows fails the read with ERROR_BROKEN_PIPE, wine answers no byte);
// one whose reader has gone takes no more bytes, as a full disk.
TEST_F(WindowsDosTest, PipesEndAndFill) {
  HANDLE in_read = nullptr;
  HANDLE in_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&in_read, &in_write, nullptr, 0));
  DWORD put = 0;
  ASSERT_TRUE(::WriteFile(in_write, "ab", 2, &put, nullptr));
  ::CloseHandle(in_write);
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&out_read, &out_write, nullptr, 0));
  ::CloseHandle(out_read);
  ::SetStdHandle(STD_INPUT_HANDLE, in_read);
  ::SetStdHandle(STD_OUTPUT_HANDLE, out_write);
  held_.insert(held_.end(), {in_read, out_write});

  EXPECT_EQ(read_all(standard_input), "ab");
  uint8_t byte;
  const Answer<uint16_t> again = dos().read(standard_input, std::span<uint8_t>(&byte, 1));
  EXPECT_TRUE(again.ok());
  EXPECT_EQ(again.value, 0u);

  const Answer<uint16_t> written = dos().write(standard_output, bytes_of("lost"));
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, 0u);
  dos().console_output('x');  // function 06h loses the byte without a word
}

// Function 06h and 0Ch on redirected handles: bytes to handle 1 as they
// are; the key is the next byte of handle 0, and 00h at its end.
TEST_F(WindowsDosTest, DirectConsoleCallsOnRedirectedHandles) {
  write_file(root_ / L"IN.TXT", "k");
  const HANDLE in = ::CreateFileW(L"IN.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE out = ::CreateFileW(L"OUT.TXT", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ::SetStdHandle(STD_INPUT_HANDLE, in);
  ::SetStdHandle(STD_OUTPUT_HANDLE, out);
  held_.insert(held_.end(), {in, out});
  for (const char ch : std::string("\r\nA\a\b\0\xFF", 7)) dos().console_output(uint8_t(ch));
  dos().flush_keyboard();
  EXPECT_EQ(dos().flush_and_read_key(), 'k');
  EXPECT_EQ(dos().flush_and_read_key(), 0);
  EXPECT_EQ(read_file(root_ / L"OUT.TXT"), std::string("\r\nA\a\b\0\xFF", 7));
}

// Without the program's INT 24h handler, a critical error would be DOS's
// own prompt answered "Fail"; a DOS device name whose device is missing is
// a device not ready, and shows both ways. A port no machine here has.
TEST_F(WindowsDosTest, MissingDeviceIsNotReady) {
  const HANDLE probe = ::CreateFileW(L"\\\\.\\COM9", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    GTEST_SKIP() << "this machine has a COM9";
  }
  if (::GetLastError() != ERROR_FILE_NOT_FOUND && ::GetLastError() != ERROR_PATH_NOT_FOUND)
    GTEST_SKIP() << "COM9 refused with error " << ::GetLastError();
  EXPECT_EQ(dos().open("C:\\COM9", access::read_write).outcome.error, dos_error::fail_on_int24);
  EXPECT_EQ(dos().extended_error(), dos_error::fail_on_int24);
  dos().set_critical_hook(true);
  const Answer<Handle> a = dos().open("C:\\COM9", access::read_write);
  ASSERT_EQ(a.outcome.kind, Outcome::Kind::critical);
  EXPECT_EQ(a.outcome.critical.code, critical_code::not_ready);
  EXPECT_NE(a.outcome.critical.info & 0x80, 0);  // a character device
  EXPECT_EQ(dos().extended_error(), 0x13 + critical_code::not_ready);
}

// What start-up asks of DOS.
TEST_F(WindowsDosTest, DriveAndDirectory) {
  EXPECT_EQ(dos().current_drive(), 2);
  for (uint8_t drive : {0, 3}) {
    const Answer<std::string> d = dos().current_directory(drive);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.value, "");
  }
  EXPECT_EQ(dos().current_directory(1).outcome.error, dos_error::invalid_drive);
  EXPECT_GE(dos().version().major, 3);  // sharing and extended errors exist
}

// Whether two names of the game directory open one file, each way round.
struct SameFileRow {
  const char* first;
  const char* second;
  bool same;
};

// A file with several names is one file to an output open, whichever name
// opened it; a device is no file.
TEST_F(WindowsDosTest, OneFileUnderSeveralNamesIsTheSameFile) {
  write_file(root_ / L"GAME", "game");
  write_file(root_ / L"OTHER", "game");
  write_file(root_ / L"SUB" / L"GAME", "game");
  if (!::CreateHardLinkW((root_ / L"HARD").c_str(), (root_ / L"GAME").c_str(), nullptr))
    GTEST_SKIP() << "no hard link here: error " << ::GetLastError();
  const SameFileRow rows[] = {
      {"GAME", "GAME", true},   {"GAME", "HARD", true},       {"GAME", "hard", true},
      {"GAME", "OTHER", false}, {"GAME", "SUB\\GAME", false}, {"NUL", "NUL.TXT", false},
  };
  for (const SameFileRow& row : rows) {
    SCOPED_TRACE(std::string(row.first) + " and " + row.second);
    const Handle first = open_ok(std::string("C:\\") + row.first, access::read_write);
    const Handle second = open_ok(std::string("C:\\") + row.second, access::write_only);
    EXPECT_EQ(dos().same_file(first, second), row.same);
    EXPECT_EQ(dos().same_file(second, first), row.same);
    EXPECT_TRUE(dos().close(first).ok());
    EXPECT_TRUE(dos().close(second).ok());
  }
  EXPECT_EQ(read_file(root_ / L"GAME"), "game");
}

// A create that finds another name of a file the program holds leaves the
// file as it is and fails with 20h: another program may make such a name
// between the open that found no file and the create. Any other file found
// is cut as DOS's create cuts it.
TEST_F(WindowsDosTest, ACreateNeverCutsAFileTheProgramHolds) {
  write_file(root_ / L"GAME", "game");
  write_file(root_ / L"OLD", "old");
  if (!::CreateHardLinkW((root_ / L"HARD").c_str(), (root_ / L"GAME").c_str(), nullptr))
    GTEST_SKIP() << "no hard link here: error " << ::GetLastError();
  const Handle game = open_ok("C:\\GAME", access::read_write);
  for (const char* name : {"C:\\HARD", "C:\\hard", "C:\\GAME"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos().create(name, 0).outcome.error, dos_error::sharing_violation);
    EXPECT_EQ(dos().extended_error(), dos_error::sharing_violation);
  }
  EXPECT_EQ(read_file(root_ / L"GAME"), "game");
  const Answer<Handle> old = dos().create("C:\\OLD", 0);
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(read_file(root_ / L"OLD"), "");
  EXPECT_TRUE(dos().close(old.value).ok());
  EXPECT_TRUE(dos().close(game).ok());
  const Answer<Handle> hard = dos().create("C:\\HARD", 0);  // held no longer
  ASSERT_TRUE(hard.ok());
  EXPECT_TRUE(dos().close(hard.value).ok());
  EXPECT_EQ(read_file(root_ / L"GAME"), "");
}

// The same through a symbolic link, where one can be made and opened:
// Windows needs a privilege or developer mode for it, and not every wine
// opens one.
TEST_F(WindowsDosTest, ASymbolicLinkIsTheFileItNames) {
  write_file(root_ / L"GAME", "game");
  constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!::CreateSymbolicLinkW((root_ / L"SOFT").c_str(), L"GAME", unprivileged))
    GTEST_SKIP() << "no symbolic link can be made here: error " << ::GetLastError();
  if (read_file(root_ / L"SOFT") != "game") GTEST_SKIP() << "a symbolic link made here does not open as its file";
  const Handle game = open_ok("C:\\GAME", access::read_write);
  const Handle soft = open_ok("C:\\SOFT", access::write_only);
  EXPECT_TRUE(dos().same_file(game, soft));
  EXPECT_TRUE(dos().same_file(soft, game));
}

// DOS counts the file pointer in 32 bits: a file of 4 GiB and more answers
// FFFFFFFFh at its end, never its length modulo 2^32.
TEST_F(WindowsDosTest, PositionsPastFourGibAnswerTheFurthestDosCanTell) {
  {
    const HANDLE h = ::CreateFileW(L"HUGE", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr);  // where the volume has them
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(glimro::testing::past_32_bits_length);
    const bool made = ::SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
    const DWORD why = ::GetLastError();
    ::CloseHandle(h);
    if (!made) GTEST_SKIP() << "no file of 4 GiB here: error " << why;
  }
  const Handle handle = open_ok("C:\\HUGE", access::read_only);
  for (const glimro::testing::PastThirtyTwoBits& row : glimro::testing::past_32_bits_moves) {
    SCOPED_TRACE(::testing::Message() << row.offset << " method " << int(row.method));
    const Answer<uint32_t> moved = dos().seek(handle, row.offset, row.method);
    EXPECT_TRUE(moved.ok());
    EXPECT_EQ(moved.value, row.position);
  }
  EXPECT_TRUE(dos().close(handle).ok());
}

// Ctrl-C reaches a program whose standard input is redirected as a console
// control event; the pause reads it from the standard input as 03h, even
// while the read waits on a pipe that no byte comes through.
TEST_F(WindowsDosTest, ABreakKeyEndsAWaitForARedirectedStandardInput) {
  // A console of this test's own, to which the event is sent; the one the
  // test may have started with can refuse to send any.
  ::FreeConsole();
  const bool own_console = ::AllocConsole() != 0;
  HANDLE in_read = nullptr;
  HANDLE in_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&in_read, &in_write, nullptr, 0));
  ::SetStdHandle(STD_INPUT_HANDLE, in_read);
  held_.insert(held_.end(), {in_read, in_write});
  Dos& d = dos();
  bool sent = false;
  HANDLE read_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread key([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sent = own_console && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    // A read still waiting later is ended by a byte, and the test fails.
    if (::WaitForSingleObject(read_done, sent ? 5000 : 0) != WAIT_OBJECT_0) {
      DWORD put = 0;
      ::WriteFile(in_write, "x", 1, &put, nullptr);
    }
  });
  uint8_t byte = 0;
  const Answer<uint16_t> got = d.read(standard_input, std::span<uint8_t>(&byte, 1));
  ::SetEvent(read_done);
  key.join();
  ::CloseHandle(read_done);
  machine_.reset();
  ::FreeConsole();
  ::AttachConsole(ATTACH_PARENT_PROCESS);
  if (!sent) GTEST_SKIP() << "no console control event can be sent here";
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(got.value, 1u);
  EXPECT_EQ(byte, 0x03);
}

}  // namespace
}  // namespace glimro::platform
