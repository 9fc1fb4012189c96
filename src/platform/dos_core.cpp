#include "platform/dos_core.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace glimro::platform {

using host::Operation;
using host::Place;
using host::Verdict;

namespace {

constexpr uint16_t not_written = 0x0040;  // device word of a disk file: no write since open

}  // namespace

DosCore::Entry DosCore::new_entry(Handle handle, HostFile file) {
  Entry entry;
  entry.handle = handle;
  entry.file = file;
  return entry;
}

DosCore::DosCore(std::unique_ptr<HostFiles> files, ConsoleDevice* console)
    : files_(std::move(files)), console_(console), numbering_(files_->numbering()) {
  entries_.reserve(job_file_table_size);
  if (numbering_ == HandleNumbers::table) {
    for (Handle handle = 0; handle < job_file_table_size; ++handle) {
      if (const std::optional<HostFile> file = files_->inherited(handle)) entries_.push_back(new_entry(handle, *file));
    }
  }
  if (console_ != nullptr) {
    input_is_console_ = is_console(standard_input);
    output_is_console_ = is_console(standard_output);
  }
}

DosCore::~DosCore() {
  for (const Entry& entry : entries_) {
    // Nobody is left to hear what the host answers.
    if (entry.opened) (void)files_->close(entry.file);
  }
}

Version DosCore::version() { return {5, 0}; }
bool DosCore::break_checking() { return break_checking_; }
// No host raises a signal for a key while the program runs (the terminal
// is raw, the console's processed input off), so the flag is only what DOS
// keeps.
void DosCore::set_break_checking(bool on) { break_checking_ = on; }
uint8_t DosCore::current_drive() { return drive_c; }

Answer<std::string> DosCore::current_directory(uint8_t drive) {
  if (drive != 0 && drive != drive_c + 1) return {refuse(dos_error::invalid_drive), {}};
  return {Outcome::success(), std::string()};  // the host's current directory is the root
}

Answer<Handle> DosCore::open(std::string_view path, uint8_t access_code) {
  // Compatibility mode only: there are no sharing modes to honour.
  if (access_code > access::read_write) return {refuse(dos_error::invalid_access_code), 0};
  DosPath parts;
  if (const uint16_t error = split_path(path, parts)) return {refuse(error), 0};
  std::optional<Handle> slot;
  if (numbering_ == HandleNumbers::table) {
    slot = free_entry();
    if (!slot) return {refuse(dos_error::too_many_open_files), 0};
  }
  return take(files_->open(parts, access_code), slot, Operation::open);
}

Answer<Handle> DosCore::create(std::string_view path, uint8_t attribute) {
  DosPath parts;
  if (const uint16_t error = split_path(path, parts)) return {refuse(error), 0};
  std::optional<Handle> slot;
  if (numbering_ == HandleNumbers::table) {
    // Nothing is made when there is no handle for it.
    slot = free_entry();
    if (!slot) return {refuse(dos_error::too_many_open_files), 0};
  }
  return take(files_->create(parts, attribute), slot, Operation::create);
}

Outcome DosCore::close(Handle handle) {
  const Entry* entry = find(handle);
  if (entry == nullptr) return refuse(dos_error::invalid_handle);
  const HostFile file = entry->file;
  // The handle is free again whatever the host answers.
  std::erase_if(entries_, [handle](const Entry& known) { return known.handle == handle; });
  const HostStatus status = files_->close(file);
  if (status.ok() || files_->judge(status.condition, Operation::close).kind == Verdict::Kind::no_effect)
    return Outcome::success();
  return fail(status, Operation::close, nullptr);
}

Answer<uint16_t> DosCore::read(Handle handle, std::span<uint8_t> into) {
  Entry* entry = find(handle);
  if (entry == nullptr) return {refuse(dos_error::invalid_handle), 0};
  const HostAnswer<size_t> got = files_->read(entry->file, into.first(std::min<size_t>(into.size(), largest_count)));
  if (got.ok()) return {Outcome::success(), uint16_t(got.value)};
  if (files_->judge(got.status.condition, Operation::read).kind == Verdict::Kind::end_of_file)
    return {Outcome::success(), 0};
  return {fail(got.status, Operation::read, entry), 0};
}

Answer<uint16_t> DosCore::write(Handle handle, std::span<const uint8_t> bytes) {
  Entry* entry = find(handle);
  if (entry == nullptr) return {refuse(dos_error::invalid_handle), 0};
  if (bytes.empty()) return cut(*entry);
  if (entry->write_protected) return {critical(critical_code::write_protected, Operation::write, Place::disk), 0};
  const size_t count = std::min<size_t>(bytes.size(), largest_count);
  size_t done = 0;
  while (done < count) {
    const HostAnswer<size_t> put = files_->write(entry->file, bytes.subspan(done, count - done));
    if (put.ok()) {
      if (put.value == 0) break;  // the device takes no more
      done += std::min(put.value, count - done);
      continue;
    }
    if (files_->judge(put.status.condition, Operation::write).kind == Verdict::Kind::short_count) break;
    // What went out stays out; a fault after it is met by the next write.
    if (done > 0) break;
    return {fail(put.status, Operation::write, entry), 0};
  }
  if (done > 0) entry->written = true;
  return {Outcome::success(), uint16_t(done)};
}

// An empty write: the file ends at the current position.
Answer<uint16_t> DosCore::cut(Entry& entry) {
  const HostAnswer<HostKind> kind = kind_of(entry);
  if (!kind.ok()) return {fail(kind.status, Operation::write, &entry), 0};
  if (kind.value != HostKind::disk_file) return {Outcome::success(), 0};  // a device has no end to move
  if (entry.write_protected) return {critical(critical_code::write_protected, Operation::write, Place::disk), 0};
  const HostStatus status = files_->cut(entry.file);
  if (!status.ok()) return {fail(status, Operation::write, &entry), 0};
  entry.written = true;
  return {Outcome::success(), 0};
}

Answer<uint32_t> DosCore::seek(Handle handle, int32_t offset, uint8_t method) {
  Entry* entry = find(handle);
  if (entry == nullptr) return {refuse(dos_error::invalid_handle), 0};
  int64_t distance = offset;
  switch (method) {
    case seek_from::start:
      distance = int64_t(uint32_t(offset));  // CX:DX is a position, not a distance
      break;
    case seek_from::current:
    case seek_from::end:
      break;
    default:
      return {refuse(dos_error::invalid_function), 0};
  }
  const HostAnswer<HostKind> kind = kind_of(*entry);
  if (!kind.ok()) return {fail(kind.status, Operation::seek, entry), 0};
  // A character device has no file pointer: DOS ignores a move on one.
  if (kind.value != HostKind::disk_file) return {Outcome::success(), 0};

  const HostAnswer<uint64_t> moved = files_->seek(entry->file, distance, method);
  if (moved.ok()) return {Outcome::success(), uint32_t(moved.value)};
  const Verdict verdict = files_->judge(moved.status.condition, Operation::seek);
  if (verdict.kind == Verdict::Kind::no_effect) return {Outcome::success(), 0};
  if (verdict.kind == Verdict::Kind::wrap_position) {
    // A move before the start is no error to DOS, which keeps the pointer
    // as an unsigned 32-bit number: it wraps around.
    const HostAnswer<uint64_t> base = files_->seek(entry->file, 0, method);
    if (base.ok()) {
      const auto wrapped = uint32_t(base.value + uint64_t(int64_t(offset)));
      if (files_->seek(entry->file, wrapped, seek_from::start).ok()) return {Outcome::success(), wrapped};
    }
  }
  return {fail(moved.status, Operation::seek, entry), 0};
}

Answer<uint16_t> DosCore::device_info(Handle handle) {
  Entry* entry = find(handle);
  if (entry == nullptr) return {refuse(dos_error::invalid_handle), 0};
  const HostAnswer<HostKind> kind = kind_of(*entry);
  if (!kind.ok()) return {fail(kind.status, Operation::device_control, entry), 0};
  if (kind.value == HostKind::disk_file)
    return {Outcome::success(), uint16_t(drive_c | (entry->written ? 0 : not_written))};
  uint16_t info = device_bit::character_device;
  if (kind.value == HostKind::console) info |= device_bit::console_input | device_bit::console_output;  // CON is both
  if (kind.value == HostKind::null_device) info |= device_bit::null_device;
  if (entry->raw) info |= device_bit::raw_mode;
  return {Outcome::success(), info};
}

Outcome DosCore::set_device_info(Handle handle, uint16_t info) {
  Entry* entry = find(handle);
  if (entry == nullptr) return refuse(dos_error::invalid_handle);
  const HostAnswer<HostKind> kind = kind_of(*entry);
  if (!kind.ok()) return fail(kind.status, Operation::device_control, entry);
  if ((info & 0xFF00) != 0 || kind.value == HostKind::disk_file) return refuse(dos_error::invalid_function);
  // Only the mode is kept: the hosts pass bytes through unchanged either way.
  entry->raw = (info & device_bit::raw_mode) != 0;
  return Outcome::success();
}

uint16_t DosCore::extended_error() { return extended_error_; }

// DOS writes out its own sector buffers. This layer keeps none, and what a
// host took from a write is seen by every other reader at once.
Outcome DosCore::disk_reset() { return Outcome::success(); }

void DosCore::set_critical_hook(bool installed) { critical_hook_ = installed; }

void DosCore::console_output(uint8_t ch) {
  if (output_is_console_) {
    console_->teletype(ch);
    return;
  }
  // Function 06h writes to whatever handle 1 is; a byte that cannot be
  // written is lost.
  if (const Entry* entry = find(standard_output))
    (void)files_->write(entry->file, std::span<const uint8_t>(&ch, 1));
}

void DosCore::flush_keyboard() {
  if (input_is_console_) console_->discard_typed_keys();
}

uint8_t DosCore::flush_and_read_key() {
  if (input_is_console_) {
    console_->discard_typed_keys();
    return console_->read_char();
  }
  // Redirected: nothing to discard, the next byte is the key; 00h when
  // there is none.
  const Entry* entry = find(standard_input);
  if (entry == nullptr) return 0;
  uint8_t ch = 0;
  const HostAnswer<size_t> got = files_->read(entry->file, std::span<uint8_t>(&ch, 1));
  return got.ok() && got.value == 1 ? ch : 0;
}

DosCore::Entry* DosCore::find(Handle handle) {
  if (last_found_ < entries_.size() && entries_[last_found_].handle == handle) return &entries_[last_found_];
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].handle == handle) {
      last_found_ = i;
      return &entries_[i];
    }
  }
  if (numbering_ != HandleNumbers::host) return nullptr;
  const std::optional<HostFile> file = files_->inherited(handle);
  if (!file) return nullptr;
  return &entries_.emplace_back(new_entry(handle, *file));
}

std::optional<Handle> DosCore::free_entry() const {
  for (Handle handle = 0; handle < job_file_table_size; ++handle) {
    const bool taken = std::any_of(entries_.begin(), entries_.end(),
                                   [handle](const Entry& entry) { return entry.handle == handle; });
    if (!taken) return handle;
  }
  return std::nullopt;
}

Answer<Handle> DosCore::take(HostOpened opened, std::optional<Handle> slot, Operation operation) {
  if (!opened.ok()) return {fail(opened.status, operation, nullptr), 0};
  Handle handle;
  if (slot) {
    handle = *slot;
  } else {
    // The host's own number, which must fit DOS's 16 bits.
    if (opened.file > std::numeric_limits<Handle>::max()) {
      (void)files_->close(opened.file);  // never a handle, so nothing to report
      return {refuse(dos_error::too_many_open_files), 0};
    }
    handle = Handle(opened.file);
    // The host gave the number again: what was known of its last file goes.
    std::erase_if(entries_, [handle](const Entry& known) { return known.handle == handle; });
  }
  Entry entry = new_entry(handle, opened.file);
  entry.kind = opened.kind;
  entry.opened = true;
  entry.write_protected = opened.write_protected;
  entries_.push_back(entry);
  return {Outcome::success(), handle};
}

HostAnswer<HostKind> DosCore::kind_of(Entry& entry) {
  // What a handle leads to stays what it is for the handle's life.
  if (entry.kind) return {{}, *entry.kind};
  const HostAnswer<HostKind> asked = files_->kind(entry.file);
  if (asked.ok()) entry.kind = asked.value;
  return asked;
}

bool DosCore::is_console(Handle handle) {
  Entry* entry = find(handle);
  if (entry == nullptr) return false;
  const HostAnswer<HostKind> kind = kind_of(*entry);
  return kind.ok() && kind.value == HostKind::console;
}

Outcome DosCore::refuse(uint16_t code) {
  extended_error_ = code;
  return Outcome::failed(code);
}

Outcome DosCore::fail(HostStatus status, Operation operation, Entry* entry) {
  const Verdict verdict = files_->judge(status.condition, operation);
  if (verdict.kind == Verdict::Kind::error) {
    extended_error_ = verdict.extended;
    return Outcome::failed(verdict.code);
  }
  // The callers act on every other verdict themselves.
  if (verdict.kind != Verdict::Kind::critical) return refuse(dos_error::access_denied);
  if (!critical_hook_) return refuse(dos_error::fail_on_int24);
  Place place = status.at_device ? Place::device : verdict.place;
  if (place == Place::handle) {
    // Where the handle leads; a disk when there is none, or the host cannot tell.
    bool device = false;
    if (entry != nullptr) {
      const HostAnswer<HostKind> kind = kind_of(*entry);
      device = kind.ok() && kind.value != HostKind::disk_file;
    }
    place = device ? Place::device : Place::disk;
  }
  return critical(uint8_t(verdict.code), operation, place);
}

Outcome DosCore::critical(uint8_t code, Operation operation, Place place) {
  // DOS's own Abort, Retry, Fail prompt, answered "Fail".
  if (!critical_hook_) return refuse(dos_error::fail_on_int24);
  extended_error_ = host::extended_error_of_critical(code);
  return Outcome::critical_error(host::critical_for(code, operation, place));
}

}  // namespace glimro::platform
