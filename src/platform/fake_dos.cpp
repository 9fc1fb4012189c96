// The fake DOS: files in a map, every call recorded, faults injected.
#include "platform/fake.h"

#include <algorithm>
#include <stdexcept>

namespace glimro::platform {

namespace {

// Gives "" for a file in the root, the form directory_exists takes for it: in "C:\KEEN1.EXE" the
// last backslash is at index 2, so the result is "", while "C:\DIR\NAME" gives "C:\DIR".
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('\\');
  return slash == std::string::npos || slash <= 2 ? std::string() : path.substr(0, slash);
}

}  // namespace

void FakeDos::fail_call(Op op, const std::string& path, int nth, uint16_t error, uint16_t extended) {
  // An extended error of 0 leaves it to refuse to derive what function 59h answers.
  faults.push_back({op, path, nth, Outcome::failed(error), extended, std::nullopt});
}

void FakeDos::critical_call(Op op, const std::string& path, int nth, Critical c, uint16_t extended) {
  faults.push_back({op, path, nth, Outcome::critical_error(c), extended, std::nullopt});
}

void FakeDos::short_write(const std::string& path, int nth, uint16_t written) {
  // The outcome is a success because write doesn't pass this fault to refuse: a value in short_by
  // makes it carry on and store only that many bytes.
  faults.push_back({Op::write, path, nth, Outcome::success(), 0, written});
}

std::vector<FakeDos::Call> FakeDos::calls_of(Op op, const std::string& path) const {
  std::vector<Call> out;
  for (const auto& c : calls) {
    if (c.op == op && (path.empty() || c.path == path)) out.push_back(c);
  }
  return out;
}

std::optional<FakeDos::Fault> FakeDos::record(Call call) {
  // The call is logged before any fault is looked up, so calls also holds the ones that end up
  // refused.
  calls.push_back(call);
  std::optional<Fault> hit;
  for (auto& f : faults) {
    if (f.op != call.op || (!f.path.empty() && f.path != call.path)) continue;
    // Every matching fault counts the call, even after one has hit. If two fall due on the same
    // call, the one added first is answered and the other is used up too. As seen only grows, a
    // fault with nth 2 hits the second matching call and no later one.
    if (++f.seen == f.nth && !hit) hit = f;
  }
  return hit;
}

Outcome FakeDos::refuse(const Fault& f) {
  // After a critical error DOS's function 59h answers 13h plus its code;
  // without the program's hook the call fails as if "Fail" had been chosen.
  const bool critical = f.outcome.kind == Outcome::Kind::critical;
  extended_ = f.extended ? f.extended
              : critical ? static_cast<uint16_t>(0x13 + f.outcome.critical.code)
                         : f.outcome.error;
  // This replaces even an extended error given with the fault, since the program sees the result
  // of "Fail" and not the critical error itself.
  if (critical && !critical_hooked) {
    extended_ = dos_error::fail_on_int24;
    return Outcome::failed(dos_error::fail_on_int24);
  }
  return f.outcome;
}

FakeDos::Open* FakeDos::find(Handle handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

bool FakeDos::directory_exists(const std::string& path) const {
  if (path.empty()) return true;  // the root
  const auto it = files.find(path);
  return it != files.end() && it->second.directory;
}

// Follows one link only: the name found is not looked up again, so a link must lead straight to
// the file's own path.
std::string FakeDos::linked(const std::string& path) const {
  auto it = links.find(path);
  return it == links.end() ? path : it->second;
}

Version FakeDos::version() { return dos_version; }
bool FakeDos::break_checking() { return break_flag; }
void FakeDos::set_break_checking(bool on) {
  // Pushed straight to calls and not through record, so no injected fault can make this call fail.
  calls.push_back({Op::set_break_checking, "", 0, on, 0});
  break_flag = on;
}
uint8_t FakeDos::current_drive() { return drive; }

Answer<std::string> FakeDos::current_directory(uint8_t d) {
  if (auto f = record({Op::current_directory, "", 0, d, 0})) return {refuse(*f), {}};
  return {Outcome::success(), directory};
}

Answer<Handle> FakeDos::open(std::string_view path_view, uint8_t access_code) {
  std::string path(path_view);
  // Recorded under the name the program used, before links are followed, so a fault on open must
  // give that name. Later calls on the handle are recorded under the file's own path.
  if (auto f = record({Op::open, path, 0, access_code, 0})) return {refuse(*f), 0};
  path = linked(path);
  // Checked before the file itself, so that a missing directory answers path_not_found and a
  // missing name in an existing directory answers file_not_found.
  if (!directory_exists(parent_of(path))) {
    extended_ = dos_error::path_not_found;
    return {Outcome::failed(dos_error::path_not_found), 0};
  }
  auto it = files.find(path);
  uint16_t error = dos_error::none;
  if (it == files.end()) {
    error = dos_error::file_not_found;
  } else if (it->second.directory || (it->second.read_only && access_code != access::read_only)) {
    error = dos_error::access_denied;
  }
  if (error) {
    extended_ = error;
    return {Outcome::failed(error), 0};
  }
  // Numbers count upwards and are not given out again after a close, so a stale handle is met as
  // invalid and doesn't reach another file.
  Handle h = next_handle_++;
  handles_[h] = {path, access_code, 0};
  return {Outcome::success(), h};
}

Answer<Handle> FakeDos::create(std::string_view path_view, uint8_t attribute) {
  std::string path(path_view);
  if (auto f = record({Op::create, path, 0, attribute, 0})) return {refuse(*f), 0};
  path = linked(path);
  if (!directory_exists(parent_of(path))) {
    extended_ = dos_error::path_not_found;
    return {Outcome::failed(dos_error::path_not_found), 0};
  }
  auto it = files.find(path);
  if (it != files.end() && (it->second.directory || it->second.read_only)) {
    extended_ = dos_error::access_denied;
    return {Outcome::failed(dos_error::access_denied), 0};
  }
  // Makes the entry if there is none. An existing one is emptied but keeps its character_device
  // flag, and other handles open on it keep their positions, which may now lie beyond the end.
  File& file = files[path];
  file.bytes.clear();
  file.read_only = attribute & 1;
  // The handle can write even when the attribute has just made the file read-only, because write
  // checks the handle's access and not the file's flag.
  Handle h = next_handle_++;
  handles_[h] = {path, access::read_write, 0};
  return {Outcome::success(), h};
}

Answer<Handle> FakeDos::create_new(std::string_view path_view, uint8_t attribute) {
  std::string path(path_view);
  if (auto f = record({Op::create_new, path, 0, attribute, 0})) return {refuse(*f), 0};
  path = linked(path);
  if (!directory_exists(parent_of(path))) {
    extended_ = dos_error::path_not_found;
    return {Outcome::failed(dos_error::path_not_found), 0};
  }
  // Any entry counts as existing, a directory or device included. The test comes after the links,
  // so a link to an existing file is refused as well.
  if (files.count(path) != 0) {
    extended_ = dos_error::file_exists;
    return {Outcome::failed(dos_error::file_exists), 0};
  }
  File& file = files[path];
  file.read_only = attribute & 1;
  Handle h = next_handle_++;
  handles_[h] = {path, access::read_write, 0};
  return {Outcome::success(), h};
}

Outcome FakeDos::close(Handle handle) {
  Open* o = find(handle);
  if (auto f = record({Op::close, o ? o->path : "", handle, 0, 0})) {
    // A refused close still lets go of the handle, as DOS does once the
    // device has been reached.
    handles_.erase(handle);
    return refuse(*f);
  }
  if (!o) {
    extended_ = dos_error::invalid_handle;
    return Outcome::failed(dos_error::invalid_handle);
  }
  handles_.erase(handle);
  return Outcome::success();
}

Answer<uint16_t> FakeDos::read(Handle handle, std::span<uint8_t> into) {
  Open* o = find(handle);
  // The made-up name lets a test aim a fault at standard input, which has no entry in handles_.
  std::string path = o ? o->path : (handle == standard_input ? "<stdin>" : "");
  if (auto f = record({Op::read, path, handle, static_cast<int64_t>(into.size()), 0})) {
    return {refuse(*f), 0};
  }
  if (handle == standard_input && !o) {
    // Once all the bytes have been read this is 0, which the program sees as end of file.
    size_t n = std::min(into.size(), stdin_bytes.size() - stdin_read);
    std::copy_n(stdin_bytes.begin() + stdin_read, n, into.begin());
    stdin_read += n;
    return {Outcome::success(), static_cast<uint16_t>(n)};
  }
  if (!o) {
    extended_ = dos_error::invalid_handle;
    return {Outcome::failed(dos_error::invalid_handle), 0};
  }
  if (o->access == access::write_only) {
    extended_ = dos_error::access_denied;
    return {Outcome::failed(dos_error::access_denied), 0};
  }
  File& file = files[o->path];
  if (file.character_device) return {Outcome::success(), 0};
  // The position can lie beyond the end after a seek or a truncation, and the unsigned subtraction
  // would then wrap. With 10 bytes, position 8 and room for 4, 2 bytes are read; at position 12,
  // none.
  size_t n = o->position >= file.bytes.size() ? 0 : std::min(into.size(), file.bytes.size() - o->position);
  std::copy_n(file.bytes.begin() + o->position, n, into.begin());
  o->position += n;
  return {Outcome::success(), static_cast<uint16_t>(n)};
}

Answer<uint16_t> FakeDos::write(Handle handle, std::span<const uint8_t> bytes) {
  Open* o = find(handle);
  std::string path = o ? o->path : (handle == standard_output ? "<stdout>" : "");
  std::optional<uint16_t> stored;
  if (auto f = record({Op::write, path, handle, static_cast<int64_t>(bytes.size()), 0})) {
    if (!f->short_by) return {refuse(*f), 0};
    // Capped by the request: a fault that allows 100 bytes stores 40 of a 40-byte write.
    stored = std::min<uint16_t>(*f->short_by, bytes.size());
  }
  if (handle == standard_output && !o) {
    stdout_bytes.append(bytes.begin(), bytes.begin() + stored.value_or(bytes.size()));
    return {Outcome::success(), stored.value_or(bytes.size())};
  }
  if (!o) {
    extended_ = dos_error::invalid_handle;
    return {Outcome::failed(dos_error::invalid_handle), 0};
  }
  if (o->access == access::read_only) {
    extended_ = dos_error::access_denied;
    return {Outcome::failed(dos_error::access_denied), 0};
  }
  File& file = files[o->path];
  size_t n = stored.value_or(bytes.size());
  // A device reports the bytes as taken, but neither stores them nor moves the position.
  if (file.character_device) return {Outcome::success(), static_cast<uint16_t>(n)};
  // Writing no bytes sets the file's length to the position: 10 bytes at position 4 leave 4, and
  // at position 15 the file grows to 15 with zero bytes.
  if (bytes.empty()) {
    file.bytes.resize(o->position);
    return {Outcome::success(), 0};
  }
  // A write beyond the end fills the gap with zeros: 3 bytes written at position 15 of a 10-byte
  // file make it 18 long, with bytes 10 to 14 zero.
  if (file.bytes.size() < o->position + n) file.bytes.resize(o->position + n);
  std::copy_n(bytes.begin(), n, file.bytes.begin() + o->position);
  o->position += n;
  return {Outcome::success(), static_cast<uint16_t>(n)};
}

Answer<uint32_t> FakeDos::seek(Handle handle, int32_t offset, uint8_t method) {
  Open* o = find(handle);
  if (auto f = record({Op::seek, o ? o->path : "", handle, offset, method})) return {refuse(*f), 0};
  if (!o) {
    extended_ = dos_error::invalid_handle;
    return {Outcome::failed(dos_error::invalid_handle), 0};
  }
  // Held in 64 bits so that a sum below zero shows as negative. In a 10-byte file, offset -4 from
  // the end gives 6, while -11 gives -1 and is refused with the position unchanged. Going beyond
  // the end is allowed. An unknown method takes the end as its base here, but the next test
  // refuses it.
  int64_t base = method == seek_from::start     ? 0
                 : method == seek_from::current ? o->position
                                                : static_cast<int64_t>(files[o->path].bytes.size());
  if (method > seek_from::end || base + offset < 0) {
    extended_ = dos_error::invalid_function;
    return {Outcome::failed(dos_error::invalid_function), 0};
  }
  o->position = static_cast<uint32_t>(base + offset);
  return {Outcome::success(), o->position};
}

bool FakeDos::same_file(Handle a, Handle b) {
  Open* first = find(a);
  Open* second = find(b);
  // The first handle is recorded as the call's handle and the second as its number a.
  calls.push_back({Op::same_file, first ? first->path : "", a, b, 0});
  // The paths were stored after links were followed, so two names linked to one file compare
  // equal. Two handles on a character device do not count as one file.
  return first && second && first->path == second->path && !files[first->path].character_device;
}

Answer<uint16_t> FakeDos::device_info(Handle handle) {
  Open* o = find(handle);
  if (auto f = record({Op::device_info, o ? o->path : "", handle, 0, 0})) return {refuse(*f), 0};
  constexpr uint16_t console = device_bit::character_device | device_bit::console_input | device_bit::console_output;
  // A redirected standard handle answers the same value as an open file that is no device.
  if (!o && handle == standard_input) return {Outcome::success(), input_is_console ? console : uint16_t{2}};
  if (!o && handle == standard_output) return {Outcome::success(), output_is_console ? console : uint16_t{2}};
  if (!o) {
    extended_ = dos_error::invalid_handle;
    return {Outcome::failed(dos_error::invalid_handle), 0};
  }
  if (files[o->path].character_device) return {Outcome::success(), device_bit::character_device};
  return {Outcome::success(), uint16_t{2}};
}

Outcome FakeDos::set_device_info(Handle handle, uint16_t info) {
  Open* o = find(handle);
  if (auto f = record({Op::set_device_info, o ? o->path : "", handle, info, 0})) return refuse(*f);
  return Outcome::success();
}

// A successful call doesn't clear this value: it stays that of the last failure, so it means
// something only right after a call that failed.
uint16_t FakeDos::extended_error() { return extended_; }

Outcome FakeDos::disk_reset() {
  if (auto f = record({Op::disk_reset, "", 0, 0, 0})) return refuse(*f);
  return Outcome::success();
}

void FakeDos::set_critical_hook(bool installed) {
  calls.push_back({Op::set_critical_hook, "", 0, installed, 0});
  critical_hooked = installed;
}

void FakeDos::console_output(uint8_t ch) {
  // Both the flag and a screen are needed; otherwise the character joins the bytes written to
  // handle 1, in the order they came.
  if (output_is_console && screen_) {
    screen_->teletype(ch);
  } else {
    stdout_bytes.push_back(static_cast<char>(ch));
  }
}

void FakeDos::flush_keyboard() {
  ++keyboard_flushes;
  typed.clear();
}

uint8_t FakeDos::flush_and_read_key() {
  ++keyboard_flushes;
  calls.push_back({Op::read_key, "", 0, 0, 0});
  // With nothing typed it answers 0Dh, the Enter key, and doesn't wait.
  if (typed.empty()) return 0x0D;
  uint8_t ch = typed.front();
  // The keys after the first are dropped, so each call needs typed to be filled anew.
  typed.clear();
  return ch;
}

}  // namespace glimro::platform
