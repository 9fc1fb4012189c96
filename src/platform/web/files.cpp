// DOS in a web page.
//
// Names. The folder the user gave the page is the root of drive C:, the only
// drive, as the current directory is on the POSIX host: "C:\NAME.EXT" is
// NAME.EXT in it, "C:\DIR\NAME" is NAME in its folder DIR. Names are matched
// without regard to the case of ASCII letters, exactly as named first; among
// several that differ only so, the least in byte order (web/folder.js).
//
// Files. The page's folder offers the few things a browser's file system
// does: open an entry (reading its bytes at once), create or truncate one,
// read and write at an offset, cut at a length, and close, which commits what
// was written. What DOS adds on top is kept here: the file pointer, the
// length seen through the handle, the device words, the handle table's size,
// the extended error of function 59h and the INT 24h hook.
//
// Standard input and output are CON, the terminal on the page: the program's
// console never reads them as files, but DOS would answer them as a device.
#include "platform/web/files.h"

#include <emscripten.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/web/errors.h"
#include "platform/web/terminal.h"

namespace glimro::platform {
namespace {

// The page's folder (web/folder.js). Each answers a handle, a count or 0,
// or the negated condition (host::web_condition) the browser rejected with.
// Paths are the DOS path's parts joined with "/", bytes as they are.

EM_ASYNC_JS(int, page_open, (const char* path, size_t length, int for_writing), {
  return await Module.folder.open(String.fromCharCode(...HEAPU8.subarray(path, path + length)), !!for_writing);
});
EM_ASYNC_JS(int, page_create, (const char* path, size_t length), {
  return await Module.folder.create(String.fromCharCode(...HEAPU8.subarray(path, path + length)));
});
EM_JS(double, page_size, (int handle), { return Module.folder.size(handle); });
// Reads come from the bytes taken at the open, which the handle's own writes
// keep current: no wait.
EM_JS(int, page_read, (int handle, double offset, uint8_t* into, size_t count), {
  return Module.folder.read(handle, offset, HEAPU8.subarray(into, into + count));
});
EM_ASYNC_JS(int, page_write, (int handle, double offset, const uint8_t* bytes, size_t count), {
  return await Module.folder.write(handle, offset, HEAPU8.slice(bytes, bytes + count));
});
EM_ASYNC_JS(int, page_truncate, (int handle, double length), {
  return await Module.folder.truncate(handle, length);
});
EM_ASYNC_JS(int, page_close, (int handle), { return await Module.folder.close(handle); });

using host::Operation;
using host::Place;
using host::Verdict;
namespace condition = host::web_condition;

constexpr uint16_t largest_count = 0xFFFF;  // CX of functions 3Fh and 40h
constexpr uint8_t drive_c = 2;
constexpr uint16_t not_written = 0x0040;  // device word of a disk file: no write since open
constexpr uint16_t console_device =
    device_bit::character_device | device_bit::console_input | device_bit::console_output;
// DOS's handle table has 20 entries; the five standard handles take 0 to 4.
constexpr size_t handle_table_size = 20;
constexpr size_t standard_handles = 5;

class WebDos final : public Dos {
 public:
  explicit WebDos(PageTerminal& terminal) : terminal_(terminal) {}

  Version version() override { return {5, 0}; }
  bool break_checking() override { return break_checking_; }
  // Only the page's terminal delivers keys, and only to the program's reads:
  // no key interrupts anything. The flag is only what DOS keeps.
  void set_break_checking(bool on) override { break_checking_ = on; }
  uint8_t current_drive() override { return drive_c; }

  Answer<std::string> current_directory(uint8_t drive) override {
    if (drive != 0 && drive != drive_c + 1) return {refuse(dos_error::invalid_drive), {}};
    return {Outcome::success(), std::string()};  // the folder is the root
  }

  Answer<Handle> open(std::string_view path, uint8_t access_code) override {
    if (access_code > access::read_write) return {refuse(dos_error::invalid_access_code), 0};
    return named(path, Operation::open, access_code);
  }

  Answer<Handle> create(std::string_view path, uint8_t) override {
    // The attributes have no counterpart in a browser's file system.
    return named(path, Operation::create, access::read_write);
  }

  Outcome close(Handle handle) override {
    if (is_standard(handle)) return Outcome::success();
    const auto known = std::find_if(files_.begin(), files_.end(), [&](const File& f) { return f.handle == handle; });
    if (known == files_.end()) return refuse(dos_error::invalid_handle);
    files_.erase(known);
    const int result = page_close(handle);
    if (result < 0) return fail(-result, Operation::close);
    return Outcome::success();
  }

  Answer<uint16_t> read(Handle handle, std::span<uint8_t> into) override {
    const size_t count = std::min<size_t>(into.size(), largest_count);
    if (handle == standard_input) {
      // CON in raw mode: the keys as typed, one a call.
      if (count == 0) return {Outcome::success(), 0};
      into[0] = terminal_.read_char();
      return {Outcome::success(), 1};
    }
    File* file = find(handle);
    if (file == nullptr) return {refuse(dos_error::invalid_handle), 0};
    if (file->access == access::write_only) return {fail(condition::wrong_direction, Operation::read), 0};
    const int got = page_read(handle, double(file->position), into.data(), count);
    if (got < 0) return {fail(-got, Operation::read), 0};
    file->position += uint32_t(got);
    return {Outcome::success(), uint16_t(got)};
  }

  Answer<uint16_t> write(Handle handle, std::span<const uint8_t> bytes) override {
    const size_t count = std::min<size_t>(bytes.size(), largest_count);
    if (handle == standard_output) {
      for (size_t i = 0; i < count; ++i) terminal_.teletype(bytes[i]);
      return {Outcome::success(), uint16_t(count)};
    }
    File* file = find(handle);
    if (file == nullptr) return {refuse(dos_error::invalid_handle), 0};
    if (file->access == access::read_only) return {fail(condition::wrong_direction, Operation::write), 0};
    if (count == 0) {
      // An empty write: the file ends at the file pointer.
      const int result = page_truncate(handle, double(file->position));
      if (result < 0) return {fail(-result, Operation::write), 0};
      file->written = true;
      return {Outcome::success(), 0};
    }
    const int put = page_write(handle, double(file->position), bytes.data(), count);
    if (put < 0) {
      const Verdict verdict = host::judge(-put, Operation::write);
      if (verdict.kind != Verdict::Kind::short_count) return {fail(-put, Operation::write), 0};
      return {Outcome::success(), 0};  // a full disk takes nothing
    }
    file->position += uint32_t(put);
    file->written = true;
    return {Outcome::success(), uint16_t(put)};
  }

  Answer<uint32_t> seek(Handle handle, int32_t offset, uint8_t method) override {
    if (is_standard(handle)) return {Outcome::success(), 0};  // DOS ignores a move on a device
    File* file = find(handle);
    if (file == nullptr) return {refuse(dos_error::invalid_handle), 0};
    uint32_t base;
    switch (method) {
      case seek_from::start:
        base = 0;
        break;
      case seek_from::current:
        base = file->position;
        break;
      case seek_from::end:
        base = uint32_t(page_size(handle));
        break;
      default:
        return {refuse(dos_error::invalid_function), 0};
    }
    // DOS keeps the pointer as an unsigned 32-bit number: a move before the
    // start wraps around.
    file->position = base + uint32_t(offset);
    return {Outcome::success(), file->position};
  }

  Answer<uint16_t> device_info(Handle handle) override {
    if (is_standard(handle)) return {Outcome::success(), uint16_t(console_device | (raw_console_ ? device_bit::raw_mode : 0))};
    const File* file = find(handle);
    if (file == nullptr) return {refuse(dos_error::invalid_handle), 0};
    return {Outcome::success(), uint16_t(drive_c | (file->written ? 0 : not_written))};
  }

  Outcome set_device_info(Handle handle, uint16_t info) override {
    if (!is_standard(handle)) return find(handle) == nullptr ? refuse(dos_error::invalid_handle) : refuse(dos_error::invalid_function);
    if ((info & 0xFF00) != 0) return refuse(dos_error::invalid_function);
    raw_console_ = (info & device_bit::raw_mode) != 0;
    return Outcome::success();
  }

  uint16_t extended_error() override { return extended_error_; }

  // DOS writes out its own sector buffers; the page keeps none of its own
  // beyond what close commits.
  Outcome disk_reset() override { return Outcome::success(); }

  void set_critical_hook(bool installed) override { critical_hook_ = installed; }

  void console_output(uint8_t ch) override { terminal_.teletype(ch); }
  void flush_keyboard() override { terminal_.discard_typed_keys(); }
  uint8_t flush_and_read_key() override {
    terminal_.discard_typed_keys();
    return terminal_.read_char();
  }

 private:
  // What DOS keeps about a handle to a file of the folder.
  struct File {
    Handle handle = 0;
    uint8_t access = access::read_only;
    uint32_t position = 0;
    bool written = false;  // bit 6 of a disk file's device word, inverted
  };

  static bool is_standard(Handle handle) { return handle < standard_handles; }

  Answer<Handle> named(std::string_view path, Operation operation, uint8_t access_code) {
    DosPath parts;
    if (const uint16_t error = split_path(path, parts)) return {refuse(error), 0};
    if (files_.size() + standard_handles >= handle_table_size) return {fail(condition::no_free_handle, operation), 0};
    std::string joined;
    for (const std::string_view directory : parts.directories) {
      joined.append(directory);
      joined.push_back('/');
    }
    joined.append(parts.name);
    const int result = operation == Operation::create
                           ? page_create(joined.data(), joined.size())
                           : page_open(joined.data(), joined.size(), access_code != access::read_only);
    if (result < 0) return {fail(-result, operation), 0};
    const auto handle = Handle(result);
    files_.push_back(File{handle, access_code, 0, false});
    return {Outcome::success(), handle};
  }

  File* find(Handle handle) {
    for (File& file : files_)
      if (file.handle == handle) return &file;
    return nullptr;
  }

  Outcome refuse(uint16_t code) {
    extended_error_ = code;
    return Outcome::failed(code);
  }

  // The DOS outcome of a failed call into the page.
  Outcome fail(int condition, Operation operation) {
    const Verdict verdict = host::judge(condition, operation);
    if (verdict.kind == Verdict::Kind::error) {
      extended_error_ = verdict.extended;
      return Outcome::failed(verdict.code);
    }
    if (verdict.kind != Verdict::Kind::critical) return refuse(dos_error::access_denied);
    if (!critical_hook_) return refuse(dos_error::fail_on_int24);  // DOS's own prompt, answered "Fail"
    extended_error_ = verdict.extended;
    const Place place = verdict.place == Place::handle ? Place::disk : verdict.place;
    return Outcome::critical_error(host::critical_for(uint8_t(verdict.code), operation, place));
  }

  PageTerminal& terminal_;
  bool break_checking_ = false;
  bool critical_hook_ = false;
  bool raw_console_ = false;
  uint16_t extended_error_ = dos_error::none;
  std::vector<File> files_;
};

}  // namespace

std::unique_ptr<Dos> make_web_dos(PageTerminal& terminal) { return std::make_unique<WebDos>(terminal); }

}  // namespace glimro::platform
