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

// A file the host opened that is no handle yet: given back to the host when
// this goes, unless it became a handle. Nobody is told what the close
// answers: the call that opened it has its answer already.
class Pending {
 public:
  Pending(HostFiles& files, const HostOpened& opened) : files_(files), file_(opened.file), held_(opened.ok()) {}
  ~Pending() {
    if (held_) (void)files_.close(file_);
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  HostFile release() {
    held_ = false;
    return file_;
  }

 private:
  HostFiles& files_;
  HostFile file_;
  bool held_;
};

}  // namespace

DosCore::DosCore(std::unique_ptr<HostFiles> files, ConsoleDevice* console)
    : files_(std::move(files)), console_(console), numbering_(files_->numbering()) {
  entries_.reserve(job_file_table_size);
  if (numbering_ == HandleNumbers::table) {
    for (Handle handle = 0; handle < job_file_table_size; ++handle) {
      if (const std::optional<HostFile> file = files_->inherited(handle)) enter(handle, *file);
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
    if (entry.use != Entry::Use::free && entry.opened) (void)files_->close(entry.file);
  }
}

Version DosCore::version() { return version_; }
bool DosCore::break_checking() { return break_checking_; }
// The flag is only what DOS keeps: no host acts on a break key by itself
// (the terminal is raw, the console's processed input off, and a break key
// that reaches the host all the same waits for the standard input's next
// read).
void DosCore::set_break_checking(bool on) { break_checking_ = on; }
uint8_t DosCore::current_drive() { return drive_c; }

Answer<std::string> DosCore::current_directory(uint8_t drive) {
  if (drive != 0 && drive != drive_c + 1) return {refuse(dos_error::invalid_drive), {}};
  return {Outcome::success(), directory_};  // the root, the host's current directory, unless changed
}

Answer<Handle> DosCore::open(std::string_view path, uint8_t access_code) {
  // Compatibility mode only: there are no sharing modes to honour.
  if (access_code > access::read_write) return {refuse(dos_error::invalid_access_code), 0};
  DosPath parts;
  std::optional<Handle> slot;
  if (const uint16_t error = prepare_named(path, parts, slot)) return {refuse(error), 0};
  FoundPath found;
  uint16_t refusal = dos_error::none;
  const HostOpened opened = look_up_file(parts, access_code, true, found, refusal);
  if (refusal != dos_error::none) return {refuse(refusal), 0};
  if (opened.ok() && (opened.directory || (access_code != access::read_only && opened.read_only))) {
    const Pending refused(*files_, opened);
    return {refuse(dos_error::access_denied), 0};
  }
  return take(opened, slot, Operation::open);
}

HostOpened DosCore::look_up_file(const DosPath& parts, uint8_t access_code, bool reading, FoundPath& found,
                                 uint16_t& refusal) {
  // Exactly as spelt first: the usual case costs one host call.
  found.start(parts);
  HostOpened opened = open_host_file(parts, access_code, reading);
  if (opened.ok() || files_->name_case() == NameCase::blind || !is_missing(opened.status)) return opened;
  if (const uint16_t error = match_names(parts, found)) {
    refusal = error;
    return opened;
  }
  const DosPath matched = found.path();
  // Nothing else to try: no such name, or the one tried already.
  if (found.missing() || (matched.name == parts.name && matched.directories == parts.directories)) return opened;
  return open_host_file(matched, access_code, reading);
}

HostOpened DosCore::open_host_file(const DosPath& parts, uint8_t access_code, bool reading) {
  const HostOpened opened = files_->open(parts, access_code);
  if (opened.ok() || !reading || access_code == access::read_only ||
      files_->judge(opened.status.condition, Operation::open).kind != Verdict::Kind::open_read_only)
    return opened;
  HostOpened read_only = files_->open(parts, access::read_only);
  if (!read_only.ok()) return opened;  // gone meanwhile: the first refusal is the answer
  read_only.write_protected = true;
  return read_only;
}

bool DosCore::is_missing(HostStatus status) const {
  const Verdict verdict = files_->judge(status.condition, Operation::open);
  return verdict.kind == Verdict::Kind::error &&
         (verdict.code == dos_error::file_not_found || verdict.code == dos_error::path_not_found);
}

uint16_t DosCore::match_names(const DosPath& parts, FoundPath& found) {
  // A listing the host refuses matches nothing; a directory that may be
  // searched but not listed is passed by its name as given.
  const auto match = [this, &found](CaseBlindMatch& match) {
    HostStatus listed = files_->list(found.directories(), match);
    while (!listed.ok() && is_retry(listed, Operation::open)) listed = files_->list(found.directories(), match);
    return listed.ok();
  };
  for (const std::string_view directory : parts.directories) {
    CaseBlindMatch names(directory);
    const bool listed = match(names);
    if (!listed) {
      found.add_directory(directory);
      continue;
    }
    const std::optional<std::string_view> name = names.found();
    if (!name) return dos_error::path_not_found;
    found.add_directory(*name);
  }
  CaseBlindMatch names(parts.name);
  if (match(names)) {
    if (const std::optional<std::string_view> name = names.found()) {
      found.set_name(*name);
    } else {
      found.set_missing();
    }
  }
  return dos_error::none;
}

Answer<Handle> DosCore::create(std::string_view path, uint8_t attribute) {
  DosPath parts;
  std::optional<Handle> slot;
  if (const uint16_t error = prepare_named(path, parts, slot)) return {refuse(error), 0};
  // The file there is taken as it is and cut here; else the name is made.
  // A file made by someone else between the two is taken on the second
  // round.
  HostOpened made;
  for (int round = 0; round < 2; ++round) {
    FoundPath found;
    uint16_t refusal = dos_error::none;
    const HostOpened existing = look_up_file(parts, access::read_write, false, found, refusal);
    if (refusal != dos_error::none) return {refuse(refusal), 0};
    if (existing.ok()) return take_existing(existing, slot, attribute);
    if (!is_missing(existing.status)) return take(existing, slot, Operation::create);
    made = files_->make(found.path(), attribute);
    if (made.ok() || files_->judge(made.status.condition, Operation::create).kind != Verdict::Kind::name_taken) break;
  }
  return take(made, slot, Operation::create);
}

Answer<Handle> DosCore::take_existing(const HostOpened& found, std::optional<Handle> slot, uint8_t attribute) {
  if (found.directory || found.read_only) {
    const Pending refused(*files_, found);  // DOS's create never cuts a read-only file
    return {refuse(dos_error::access_denied), 0};
  }
  if (found.kind == HostKind::disk_file) {
    Pending pending(*files_, found);
    // The file stays as it is until it is known to be none the program
    // holds: the name may have become another name of one at any moment.
    // Given back either way, untouched or with the refusal as the answer.
    if (held_by_program(found.file)) return {refuse(dos_error::sharing_violation), 0};
    const HostStatus cut = cut_found(found.file, attribute);
    if (!cut.ok()) return {fail(cut, Operation::create, nullptr), 0};
    pending.release();
  }
  return take(found, slot, Operation::create);
}

Answer<Handle> DosCore::create_new(std::string_view path, uint8_t attribute) {
  DosPath parts;
  std::optional<Handle> slot;
  if (const uint16_t error = prepare_named(path, parts, slot)) return {refuse(error), 0};
  FoundPath found;
  uint16_t refusal = dos_error::none;
  const HostOpened existing = look_up_file(parts, access::read_write, false, found, refusal);
  if (refusal != dos_error::none) return {refuse(refusal), 0};
  if (existing.ok()) {
    const Pending untouched(*files_, existing);
    return {refuse(dos_error::file_exists), 0};
  }
  if (!is_missing(existing.status)) return take(existing, slot, Operation::create);
  const HostOpened made = files_->make(found.path(), attribute);
  if (!made.ok() && files_->judge(made.status.condition, Operation::create).kind == Verdict::Kind::name_taken)
    return {refuse(dos_error::file_exists), 0};
  return take(made, slot, Operation::create);
}

HostStatus DosCore::cut_found(HostFile file, uint8_t attribute) {
  // Just opened, the position is the start: the file becomes empty.
  HostStatus status = files_->cut(file);
  while (!status.ok() && is_retry(status, Operation::create)) status = files_->cut(file);
  if (!status.ok() || attribute == 0) return status;
  return files_->set_attributes(file, attribute);
}

bool DosCore::held_by_program(HostFile file) {
  const std::optional<HostIdentity> identity = files_->identity(file);
  if (!identity) return false;
  for (Handle handle = 0; handle < entries_.size(); ++handle) {
    if (entries_[handle].use == Entry::Use::free || !entries_[handle].opened) continue;
    const std::optional<HostIdentity> other = identity_of(handle);
    if (other && *other == *identity) return true;
  }
  return false;
}

uint16_t DosCore::prepare_named(std::string_view path, DosPath& parts, std::optional<Handle>& slot) const {
  if (const uint16_t error = split_path(path, parts)) return error;
  if (numbering_ == HandleNumbers::table) {
    // Nothing is opened or made when there is no handle for it.
    slot = free_entry();
    if (!slot) return dos_error::too_many_open_files;
  }
  return dos_error::none;
}

Outcome DosCore::close(Handle handle) {
  Entry* entry = find(handle);
  if (entry == nullptr) return refuse(dos_error::invalid_handle);
  const HostFile file = entry->file;
  // The handle is free again whatever the host answers.
  *entry = Entry();
  const HostStatus status = files_->close(file);
  if (status.ok() || files_->judge(status.condition, Operation::close).kind == Verdict::Kind::no_effect)
    return Outcome::success();
  return fail(status, Operation::close, nullptr);
}

Answer<uint16_t> DosCore::read(Handle handle, std::span<uint8_t> into) {
  Entry* entry = find(handle);
  if (entry == nullptr) return {refuse(dos_error::invalid_handle), 0};
  into = into.first(std::min<size_t>(into.size(), largest_count));
  const bool breaks = reads_breaks(handle, into);
  if (breaks) {
    // The wait is the host's, so that a break key can end it.
    while (true) {
      if (files_->take_break()) {
        into[0] = 0x03;  // Ctrl-C
        return {Outcome::success(), 1};
      }
      const HostStatus ready = files_->await_input(entry->file);
      if (ready.ok() || !is_retry(ready, Operation::read)) break;  // the read meets what the wait did
    }
  }
  while (true) {
    const HostAnswer<size_t> got = files_->read(entry->file, into);
    if (got.ok()) return {Outcome::success(), uint16_t(got.value)};
    const Verdict verdict = files_->judge(got.status.condition, Operation::read);
    if (verdict.kind == Verdict::Kind::end_of_file) return {Outcome::success(), 0};
    if (verdict.kind != Verdict::Kind::retry) return {fail(got.status, Operation::read, entry), 0};
    // Interrupted: by a break key, the pause's Ctrl-C, or by nothing DOS knew.
    if (breaks && files_->take_break()) {
      into[0] = 0x03;
      return {Outcome::success(), 1};
    }
  }
}

// A break key that reached the host is read from a standard input that is
// not the console as the byte Ctrl-C is there, 03h.
bool DosCore::reads_breaks(Handle handle, std::span<uint8_t> into) const {
  return handle == standard_input && !input_is_console_ && !into.empty();
}

Answer<uint16_t> DosCore::write(Handle handle, std::span<const uint8_t> bytes) {
  Entry* entry = find(handle);
  if (entry == nullptr) return {refuse(dos_error::invalid_handle), 0};
  if (bytes.empty()) return cut(*entry);
  if (entry->write_protected) return {critical(critical_code::write_protected, Operation::write, Place::disk), 0};
  const size_t count = std::min<size_t>(bytes.size(), largest_count);
  size_t done = 0;
  while (done < count) {
    const HostAnswer<size_t> put = write_once(*entry, bytes.subspan(done, count - done));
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

HostAnswer<size_t> DosCore::write_once(const Entry& entry, std::span<const uint8_t> bytes) {
  while (true) {
    const HostAnswer<size_t> put = files_->write(entry.file, bytes);
    if (put.ok() || !is_retry(put.status, Operation::write)) return put;
  }
}

// An empty write: the file ends at the current position.
Answer<uint16_t> DosCore::cut(Entry& entry) {
  const HostAnswer<HostKind> kind = kind_of(entry);
  if (!kind.ok()) return {fail(kind.status, Operation::write, &entry), 0};
  if (kind.value != HostKind::disk_file) return {Outcome::success(), 0};  // a device has no end to move
  if (entry.write_protected) return {critical(critical_code::write_protected, Operation::write, Place::disk), 0};
  HostStatus status = files_->cut(entry.file);
  while (!status.ok() && is_retry(status, Operation::write)) status = files_->cut(entry.file);
  if (!status.ok()) return {fail(status, Operation::write, &entry), 0};
  entry.written = true;
  return {Outcome::success(), 0};
}

namespace {

// CX:DX is a position for method 0 and a signed distance for the others.
int64_t distance_of(int32_t offset, uint8_t method) {
  return method == seek_from::start ? int64_t(uint32_t(offset)) : int64_t(offset);
}

constexpr uint64_t furthest_position = 0xFFFFFFFF;  // DX:AX

}  // namespace

Answer<uint32_t> DosCore::seek(Handle handle, int32_t offset, uint8_t method) {
  Entry* entry = find(handle);
  if (entry == nullptr) return {refuse(dos_error::invalid_handle), 0};
  if (method > seek_from::end) return {refuse(dos_error::invalid_function), 0};
  const HostAnswer<HostKind> kind = kind_of(*entry);
  if (!kind.ok()) return {fail(kind.status, Operation::seek, entry), 0};
  // A character device has no file pointer: DOS ignores a move on one.
  if (kind.value != HostKind::disk_file) return {Outcome::success(), 0};
  HostAnswer<uint64_t> moved = files_->seek(entry->file, distance_of(offset, method), method);
  while (!moved.ok() && is_retry(moved.status, Operation::seek))
    moved = files_->seek(entry->file, distance_of(offset, method), method);
  if (moved.ok()) return {Outcome::success(), uint32_t(std::min(moved.value, furthest_position))};
  const Verdict verdict = files_->judge(moved.status.condition, Operation::seek);
  // A position is never before the start: a refused move to one is a
  // refusal, whatever the host calls it.
  if (method != seek_from::start) {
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
  }
  return {fail(moved.status, Operation::seek, entry), 0};
}

bool DosCore::same_file(Handle a, Handle b) {
  const std::optional<HostIdentity> first = identity_of(a);
  if (!first) return false;
  const std::optional<HostIdentity> second = identity_of(b);
  return second && *first == *second;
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
  // Function 06h writes to whatever handle 1 is, waiting for the device as
  // every write does; a byte that cannot be written is lost.
  if (const Entry* entry = find(standard_output)) (void)write_once(*entry, std::span<const uint8_t>(&ch, 1));
}

void DosCore::flush_keyboard() {
  if (input_is_console_) {
    console_->discard_typed_keys();
    return;
  }
  (void)files_->take_break();  // typed ahead, as a key
}

uint8_t DosCore::flush_and_read_key() {
  if (input_is_console_) {
    console_->discard_typed_keys();
    return console_->read_char();
  }
  // Redirected: a break key waiting is dropped, then the next byte is the
  // key; 00h when there is none.
  (void)files_->take_break();
  Entry* entry = find(standard_input);
  if (entry == nullptr) return 0;
  uint8_t ch = 0;
  HostAnswer<size_t> got = files_->read(entry->file, std::span<uint8_t>(&ch, 1));
  while (!got.ok() && is_retry(got.status, Operation::read))
    got = files_->read(entry->file, std::span<uint8_t>(&ch, 1));
  return got.ok() && got.value == 1 ? ch : 0;
}

DosCore::Entry* DosCore::find_unseen(Handle handle) {
  if (numbering_ != HandleNumbers::host) return nullptr;
  const std::optional<HostFile> file = files_->inherited(handle);
  if (!file) return nullptr;
  return &enter(handle, *file);
}

DosCore::Entry& DosCore::enter(Handle handle, HostFile file) {
  if (handle >= entries_.size()) entries_.resize(size_t(handle) + 1);
  Entry& entry = entries_[handle];
  entry = Entry();
  entry.file = file;
  entry.use = handle == standard_input ? Entry::Use::standard_input : Entry::Use::open;
  return entry;
}

std::optional<Handle> DosCore::free_entry() const {
  for (Handle handle = 0; handle < job_file_table_size; ++handle) {
    if (!known(handle)) return handle;
  }
  return std::nullopt;
}

Answer<Handle> DosCore::take(HostOpened opened, std::optional<Handle> slot, Operation operation) {
  if (!opened.ok()) return {fail(opened.status, operation, nullptr), 0};
  Pending pending(*files_, opened);
  // The host's own number must fit DOS's 16 bits; else it is no handle.
  if (!slot && opened.file > std::numeric_limits<Handle>::max()) return {refuse(dos_error::too_many_open_files), 0};
  const Handle handle = slot ? *slot : Handle(opened.file);
  // With the host's numbers, what was known of the last file under the
  // number goes. The entry holds the file from here.
  Entry& entry = enter(handle, pending.release());
  entry.kind = opened.kind;
  entry.opened = true;
  entry.write_protected = opened.write_protected;
  return {Outcome::success(), handle};
}

HostAnswer<HostKind> DosCore::kind_of(Entry& entry) {
  // What a handle leads to stays what it is for the handle's life.
  if (entry.kind) return {{}, *entry.kind};
  HostAnswer<HostKind> asked = files_->kind(entry.file);
  while (!asked.ok() && is_retry(asked.status, Operation::device_control)) asked = files_->kind(entry.file);
  if (asked.ok()) entry.kind = asked.value;
  return asked;
}

std::optional<HostIdentity> DosCore::identity_of(Handle handle) {
  Entry* entry = find(handle);
  if (entry == nullptr) return std::nullopt;
  // A device is no file: DOS opened its devices under any number of names,
  // each time as often as it was asked.
  const HostAnswer<HostKind> kind = kind_of(*entry);
  if (!kind.ok() || kind.value != HostKind::disk_file) return std::nullopt;
  // A file stays the file it is for the handle's life.
  if (entry->identity_is == Entry::Identity::not_asked) {
    const std::optional<HostIdentity> identity = files_->identity(entry->file);
    entry->identity_is = identity ? Entry::Identity::known : Entry::Identity::unknown;
    if (identity) entry->identity = *identity;
  }
  if (entry->identity_is != Entry::Identity::known) return std::nullopt;
  return entry->identity;
}

bool DosCore::is_retry(HostStatus status, Operation operation) const {
  return files_->judge(status.condition, operation).kind == Verdict::Kind::retry;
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
