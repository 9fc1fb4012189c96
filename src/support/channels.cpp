#include "support/channels.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace glimro::support {

using platform::Outcome;
namespace dos_error = platform::dos_error;

namespace {

// Names that stand for DOS devices when a colon follows their fourth letter.
constexpr std::string_view device_names[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};

using platform::upper;

bool names_device(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return false;
  std::string head;
  for (char c : name.substr(0, 4)) head += upper(c);
  return std::find(std::begin(device_names), std::end(device_names), head) != std::end(device_names);
}

bool refused_in_names(unsigned char c) {
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
    case '*':
    case '?':
      return true;
    default:
      return c < 0x20;
  }
}

}  // namespace

Failure critical_failure(const platform::Critical& c, bool sharing) {
  namespace code = platform::critical_code;
  const bool on_disk = !(c.info & 0x80) || (c.device_attribute & 0x0080);
  if (sharing || c.code == code::write_protected) return Failure::permission_denied;
  if (c.code == code::unknown_unit) return Failure::device_unavailable;
  if (c.code == code::out_of_paper) return Failure::out_of_paper;
  if (c.code == code::write_fault) return Failure::device_fault;
  if (c.code == code::not_ready) return on_disk ? Failure::disk_not_ready : Failure::device_timeout;
  if (c.code == code::unknown_media && on_disk) return Failure::disk_media_error;
  return Failure::device_io_error;
}

bool Channels::sharing_violation() {
  if (version_.major < 3) return false;
  uint16_t e = dos_.extended_error();
  return e == dos_error::sharing_violation || e == dos_error::lock_violation;
}

std::string Channels::resolve(std::string_view name) {
  std::string_view rest = name;
  char drive;
  if (name.size() >= 2 && name[1] == ':') {
    drive = upper(name[0]);
    if (drive < 'A' || drive > 'Z') fail(Failure::bad_file_name);
    rest = name.substr(2);
  } else {
    drive = static_cast<char>('A' + dos_.current_drive());
  }
  std::string path;
  if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) {
    auto current = dos_.current_directory(static_cast<uint8_t>(drive - 'A' + 1));
    if (!current.ok()) fail(Failure::device_unavailable);
    path = current.value + '\\';
  }
  path += rest;

  // Each component is checked and upper-cased; "." and ".." are resolved
  // here, so DOS only ever sees a plain path from the root.
  std::string full{drive, ':'};
  full.reserve(2 + path.size() + 1);
  constexpr size_t root = 2;  // full holds the drive alone
  size_t i = 0;
  while (i <= path.size()) {
    size_t end = path.find_first_of("\\/", i);
    if (end == std::string::npos) end = path.size();
    std::string_view part = std::string_view(path).substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (full.size() == root) fail(Failure::bad_file_name);  // above the root
      full.resize(full.rfind('\\'));
      continue;
    }
    if (std::count(part.begin(), part.end(), '.') > 1) fail(Failure::bad_file_name);
    full += '\\';
    for (char c : part) {
      if (refused_in_names(static_cast<unsigned char>(c))) fail(Failure::bad_file_name);
      full += upper(c);
    }
  }
  if (full.size() == root) full += '\\';
  return full;
}

void Channels::open(std::string_view name, int channel, std::optional<int> record_length, Mode mode) {
  if (name.empty()) fail(Failure::bad_file_name_or_number);
  bool device = names_device(name);
  std::string full = device ? std::string() : resolve(name);
  if (channel <= 0 || channel > 255) fail(Failure::bad_file_name_or_number);
  if (find(channel)) fail(Failure::file_already_open);
  if (record_length && (*record_length <= 0 || *record_length > 32767)) {
    fail(Failure::illegal_function_call);
  }
  if (device) fail(Failure::device_unavailable);  // only disk files are opened
  if (mode == Mode::output) {
    for (auto& r : records_) {
      if (r->full_path == full) fail(Failure::file_already_open);
    }
  }

  platform::Handle handle = dos_open(full, mode);
  if (mode == Mode::output) {
    // Where a file may have several names (links), another name of a file
    // a channel holds is the same file, and an output channel on it would
    // cut the file under the other. Nothing has been written: the handle
    // goes back, whatever the close answers.
    for (auto& r : records_) {
      if (dos_.same_file(handle, r->handle)) {
        (void)dos_.close(handle);
        fail(Failure::file_already_open);
      }
    }
  }

  ChannelRecord* record;
  try {
    auto made = std::make_unique<ChannelRecord>();
    made->mode = mode;
    made->handle = handle;
    made->channel = channel;
    made->full_path = full;
    records_.push_back(std::move(made));
    record = records_.back().get();
    numbered_[channel] = record;
  } catch (const std::bad_alloc&) {
    // The handle goes back at once rather than staying open to the exit;
    // the failure is out of memory whatever the close answers.
    (void)dos_.close(handle);
    fail(Failure::out_of_memory);
  }

  uint16_t size = mode == Mode::binary ? 1 : static_cast<uint16_t>(record_length.value_or(512));
  auto info = dos_.device_info(handle);
  if (info.ok() && (info.value & platform::device_bit::character_device)) {
    record->character_device = true;
    if (mode == Mode::output) size = 1;
  } else if (mode == Mode::output) {
    record->truncate_pending = true;
  }
  try {
    record->buffer = std::make_unique<uint8_t[]>(size);
  } catch (const std::bad_alloc&) {
    release(*record);
    (void)dos_.close(handle);  // out of memory, whatever the close answers
    fail(Failure::out_of_memory);
  }
  record->buffer_size = size;
  if (record->character_device) {
    auto raw =
        dos_.set_device_info(handle, static_cast<uint16_t>((info.value & 0x00FF) | platform::device_bit::raw_mode));
    if (!raw.ok()) {
      // A refused open leaves the channel closed, this step included.
      release(*record);
      (void)dos_.close(handle);  // the refusal decides the failure
      fail(Failure::device_io_error);
    }
  }
}

platform::Handle Channels::dos_open(const std::string& path, Mode mode) {
  const bool binary = mode == Mode::binary;
  uint8_t access = binary ? platform::access::read_write : platform::access::write_only;
  bool created = false;
  for (;;) {
    auto opened = dos_.open(path, access);
    if (opened.ok()) return opened.value;
    const Outcome& o = opened.outcome;
    if (o.kind == Outcome::Kind::critical) critical(o.critical, {});
    switch (o.error) {
      case dos_error::file_not_found: {
        if (created) fail(Failure::file_not_found);
        // A file someone else makes under the name after the open found
        // none is never cut: where DOS can, the file is made only if the
        // name is still free, and one found there is opened as it is.
        auto made = version_.major >= 3 ? dos_.create_new(path, 0) : dos_.create(path, 0);
        if (!made.ok()) {
          const Outcome& c = made.outcome;
          if (c.kind == Outcome::Kind::critical) critical(c.critical, {});
          if (c.error == dos_error::file_exists) {
            created = true;  // the open is judged as after a create
            continue;
          }
          if (c.error == dos_error::access_denied) {
            fail(version_.major < 3 || dos_.extended_error() == dos_error::cannot_make_entry
                     ? Failure::too_many_files
                     : Failure::path_file_access_error);
          }
          if (c.error == dos_error::file_not_found) fail(Failure::file_not_found);
          // What the name led to by the create was a file a channel holds,
          // under another name (a link made meanwhile): left as it was.
          if (c.error == dos_error::sharing_violation) fail(Failure::file_already_open);
          fail(binary ? Failure::path_file_access_error : Failure::too_many_files);
        }
        auto shut = dos_.close(made.value);
        if (shut.kind == Outcome::Kind::critical) {
          Underway underway;
          underway.created = made.value;
          critical(shut.critical, underway);
        }
        created = true;
        continue;
      }
      case dos_error::path_not_found:
        fail(Failure::path_not_found);
      case dos_error::access_denied:
        if (binary && access != platform::access::read_only) {
          access = access == platform::access::read_write ? platform::access::write_only : platform::access::read_only;
          continue;
        }
        fail(sharing_violation() ? Failure::permission_denied : Failure::path_file_access_error);
      default:
        fail(binary ? Failure::path_file_access_error : Failure::too_many_files);
    }
  }
}

uint32_t Channels::length(int channel) {
  ChannelRecord* r = find(channel);
  if (!r) fail(Failure::bad_file_name_or_number);
  if (r->character_device) return r->mode == Mode::output ? 1 : r->bytes_asked;
  if (r->mode == Mode::output) write_out(*r);
  auto here = dos_.seek(r->handle, 0, platform::seek_from::current);
  if (!here.ok()) refused(here.outcome, Failure::bad_record_number, {}, false);
  auto end = dos_.seek(r->handle, 0, platform::seek_from::end);
  if (!end.ok()) refused(end.outcome, Failure::bad_record_number, {}, false);
  auto back = dos_.seek(r->handle, static_cast<int32_t>(here.value), platform::seek_from::start);
  if (!back.ok()) refused(back.outcome, Failure::bad_record_number, {}, false);
  return end.value;
}

void Channels::write_out(ChannelRecord& r) { write_out(r, false); }

void Channels::write_out(ChannelRecord& r, bool closing) {
  Underway underway;
  if (closing) underway.closing = &r;
  const Failure refusal = r.character_device ? Failure::device_io_error : Failure::path_file_access_error;
  // The bytes are taken before the old contents are cut: a refused cut
  // loses them, as a refused write does, so that nothing later writes new
  // bytes over old ones the cut did not remove.
  const uint16_t count = r.fill;
  r.fill = 0;
  if (r.truncate_pending) {
    r.truncate_pending = false;
    auto cut = dos_.write(r.handle, {});
    if (!cut.ok()) refused(cut.outcome, refusal, underway, !r.character_device);
  }
  if (count == 0) return;
  auto written = dos_.write(r.handle, std::span<const uint8_t>(r.buffer.get(), count));
  if (!written.ok()) refused(written.outcome, refusal, underway, !r.character_device);
  if (written.value < count) {
    const Failure f = r.character_device ? Failure::device_io_error : Failure::disk_full;
    (void)dos_.close(r.handle);  // the short write decides the failure
    release(r);
    fail(f);
  }
}

void Channels::close_all() {
  while (!records_.empty()) close_one(*records_.front());
}

void Channels::close_one(ChannelRecord& r) {
  // A character device gets its last byte too: with a buffer of one byte,
  // that byte would otherwise never reach the device.
  if (r.mode == Mode::output) write_out(r, true);
  const platform::Handle handle = r.handle;
  release(r);
  auto shut = dos_.close(handle);
  if (shut.ok()) return;
  Underway underway;
  underway.created = handle;  // closed once more, ignoring errors
  refused(shut, Failure::path_file_access_error, underway);
}

void Channels::release(ChannelRecord& r) {
  numbered_[r.channel] = nullptr;
  records_.erase(std::find_if(records_.begin(), records_.end(), [&](const auto& p) { return p.get() == &r; }));
}

void Channels::positioned_read(int channel, int32_t position, std::span<uint8_t> buffer) {
  if (position <= 0) fail(Failure::bad_record_number);
  ChannelRecord* r = find(channel);
  if (!r) fail(Failure::bad_file_name_or_number);
  if (r->mode == Mode::output) fail(Failure::bad_file_mode);
  auto moved = dos_.seek(r->handle, position - 1, platform::seek_from::start);
  if (!moved.ok()) refused(moved.outcome, Failure::bad_record_number, {}, false);
  auto got = dos_.read(r->handle, buffer);
  if (!got.ok()) refused(got.outcome, Failure::path_file_access_error);
  if (got.value < buffer.size()) std::fill(buffer.begin() + got.value, buffer.end(), 0);
  r->bytes_asked += static_cast<uint32_t>(buffer.size());
}

void Channels::store_with_write_outs(ChannelRecord& r, std::string_view bytes) {
  if (bytes.empty()) return;
  if (r.mode == Mode::binary) fail(Failure::bad_file_mode);
  // As if byte by byte: a full buffer is written out only when one more
  // byte arrives for it. Between write-outs the bytes go in as one run.
  while (bytes.size() > static_cast<size_t>(r.buffer_size - r.fill)) {
    const size_t room = r.buffer_size - r.fill;
    std::memcpy(r.buffer.get() + r.fill, bytes.data(), room);
    r.fill = r.buffer_size;
    bytes.remove_prefix(room);
    write_out(r);
  }
  std::memcpy(r.buffer.get() + r.fill, bytes.data(), bytes.size());
  r.fill = static_cast<uint16_t>(r.fill + bytes.size());
}

void Channels::refused(const Outcome& outcome, Failure otherwise, Underway underway, bool check_sharing) {
  if (outcome.kind == Outcome::Kind::critical) critical(outcome.critical, underway);
  const Failure f = check_sharing && sharing_violation() ? Failure::permission_denied : otherwise;
  let_go(underway);
  fail(f);
}

void Channels::let_go(Underway underway) {
  // The handle is closed once more, whatever that answers.
  if (underway.closing) {
    (void)dos_.close(underway.closing->handle);
    release(*underway.closing);
  }
  if (underway.created) (void)dos_.close(*underway.created);
}

void Channels::critical(const platform::Critical& c, Underway underway) {
  namespace code = platform::critical_code;
  // The handler never hands control back to DOS, so DOS never asks the
  // user to abort, retry or fail: the call under way is simply abandoned.
  if (c.code == code::write_protected) {
    // A critical error during this reset is answered "ignore": nothing
    // comes back from it.
    (void)dos_.disk_reset();
  }
  const bool sharing = sharing_violation();
  let_go(underway);
  fail(critical_failure(c, sharing));
}

}  // namespace glimro::support
