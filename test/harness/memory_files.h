// A host whose files are in memory, under the real DOS core, for the tests
// of everything that runs over DOS: every host call recorded, in order (as a
// line, "seek 100 -20 1", and as a record of the file's name), any call
// refusable with a condition of the host's own or with a DOS answer, writes
// that take less than asked, breaks that come during a wait. And a console
// device that records what DOS asks of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_core.h"
#include "platform/error_table.h"
#include "platform/platform.h"

namespace glimro::testing {

using namespace platform;
using host::Operation;
using host::Place;
using K = host::Verdict::Kind;

// The memory host's conditions, and its table.
namespace memory_condition {
enum : HostCondition {
  no_such_name = 1,
  held_elsewhere,  // another program has the file: a sharing violation
  disk_full,
  writer_gone,     // a pipe's end
  before_start,    // a move before the start of the file
  not_ready,       // a fault where the handle leads
  no_medium,       // a fault on the disk whatever the handle
  interrupted,     // a close the host finished all the same
  port_missing,    // a DOS device name whose device is not there
  signalled,       // a call a signal interrupted before it did anything
  no_pointer,      // a move on what has no file pointer
  read_only_disk,  // write access refused where DOS would have opened a write-protected disk
  no_such_folder,  // a directory of the path is missing
  name_taken,      // a make of a name there already
  any_condition = -1,
};
}  // namespace memory_condition

// A condition that is a DOS answer itself: error `code`, with `extended` as
// function 59h's answer afterwards (the code when 0).
constexpr HostCondition refused_as(uint16_t code, uint16_t extended = 0) {
  return HostCondition(0x10000 | (uint32_t(extended) << 8) | code);
}
// A hardware fault with this critical code, where the handle leads.
constexpr HostCondition fault_of(uint8_t code) { return HostCondition(0x20000 | code); }

using namespace memory_condition;

// clang-format off
inline constexpr host::Row<HostCondition> memory_table[] = {
    {no_such_name, host::op_open, host::error(dos_error::file_not_found)},
    {held_elsewhere, host::op_any, host::error(dos_error::access_denied, dos_error::sharing_violation)},
    {disk_full, host::op_write, host::act(K::short_count)},
    {writer_gone, host::op_read, host::act(K::end_of_file)},
    {before_start, host::op_seek, host::act(K::wrap_position)},
    {not_ready, host::op_any, host::critical(critical_code::not_ready, Place::handle)},
    {no_medium, host::op_any, host::critical(critical_code::not_ready, Place::disk)},
    {interrupted, host::op_close, host::act(K::no_effect)},
    {port_missing, host::op_open, host::critical(critical_code::not_ready, Place::disk)},
    {signalled, host::op_any, host::act(K::retry)},
    {no_pointer, host::op_seek, host::act(K::no_effect)},
    {read_only_disk, host::op_open, host::act(K::open_read_only)},
    {no_such_folder, host::op_named, host::error(dos_error::path_not_found)},
    {name_taken, host::op_create, host::act(K::name_taken)},
    {any_condition, host::op_any, host::error(dos_error::access_denied)},
};
// clang-format on

// Files in memory, every host call recorded as a line ("seek 100 -20 1"),
// any call refusable with a condition.
class MemoryFiles final : public HostFiles {
 public:
  struct File {
    std::string bytes;
    HostKind kind = HostKind::disk_file;
    bool write_protected_disk = false;  // opens for writing are refused as on a read-only disk
    uint64_t hole = 0;                  // zero bytes after `bytes`, never stored (a sparse file)
    uint8_t attribute = 0;              // DOS's attribute bits, as a create gave them
    bool directory = false;             // opened as a file, it is refused
    bool read_only = false;             // DOS's read-only attribute: refused for writing
  };
  // One host call: the operation, the name of the file concerned (or of
  // the name opened), the host file, and its numbers (access code or
  // attribute; count; distance and method).
  struct Call {
    std::string op;
    std::string name;
    HostFile file = 0;
    int64_t a = 0;
    int64_t b = 0;
  };
  // The nth call of an operation on a name ("" for any) meets the
  // condition; for writes with `takes`, takes that many bytes instead.
  struct Fault {
    std::string op;
    std::string name;
    int nth = 1;
    HostCondition condition = 0;
    std::optional<size_t> takes;
    int seen = 0;
  };
  struct Held {
    std::string name;
    uint64_t position = 0;
  };

  HandleNumbers numbers = HandleNumbers::table;
  NameCase names = NameCase::exact;
  // By the path below the root, directories joined with "/"; a directory
  // is a File with `directory` set.
  std::map<std::string, File> files;
  std::map<HostFile, Held> held;                // what is open, by host file
  std::map<Handle, HostFile> standard;          // what the program inherits
  std::map<std::string, HostCondition> refuse;  // the next call of an operation fails so
  size_t takes_at_most = SIZE_MAX;              // bytes a write takes
  size_t room = SIZE_MAX;                       // bytes the files take before they are full
  HostCondition when_full = disk_full;          // what a write meets then
  HostFile next_file = 100;
  // Further names of files, as links give them: the name opens the file.
  std::map<std::string, std::string> links;
  bool tells_identities = true;    // false: a host that cannot tell what a file is
  bool list_backwards = false;     // listings in the reverse of byte order
  int breaks = 0;                  // break keys that came and were not taken
  bool break_during_wait = false;  // the next wait for input ends with a break key
  bool break_during_read = false;  // a read refused as signalled was so by a break key
  std::vector<std::string> calls;
  std::vector<Call> log;  // the same calls, as records
  std::vector<Fault> faults;
  std::function<void(const Call&)> on_call;     // told of each call as it is made
  std::vector<std::string>* also_to = nullptr;  // where calls go too, to be read after the core has gone

  // A file held open from the start, as a standard handle's is.
  HostFile hold(const std::string& name, File file, HostFile number) {
    files[name] = std::move(file);
    held[number] = {name, 0};
    return number;
  }
  void fail(const std::string& op, const std::string& name, int nth, HostCondition condition) {
    faults.push_back({op, name, nth, condition, std::nullopt});
  }
  void short_write(const std::string& name, int nth, size_t taken) { faults.push_back({"write", name, nth, 0, taken}); }
  // The calls of an operation (on one name, when given), in order.
  std::vector<Call> calls_of(const std::string& op, const std::string& name = "") const {
    std::vector<Call> found;
    for (const Call& call : log) {
      if (call.op == op && (name.empty() || call.name == name)) found.push_back(call);
    }
    return found;
  }
  // The sizes of the writes to a file, in order, each cut of it as 0 (DOS's
  // write of no bytes).
  std::vector<int64_t> writes_to(const std::string& name) const {
    std::vector<int64_t> sizes;
    for (const Call& call : log) {
      if (call.name != name) continue;
      if (call.op == "write") sizes.push_back(call.a);
      if (call.op == "cut") sizes.push_back(0);
    }
    return sizes;
  }
  // Where the nth call (from 0) of an operation on a name stands among all
  // calls; past the end when there is none.
  size_t index_of(const std::string& op, const std::string& name, size_t nth) const {
    size_t seen = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].op == op && log[i].name == name && seen++ == nth) return i;
    }
    return log.size();
  }
  // Files open that the program did not inherit.
  size_t open_files() const {
    size_t count = 0;
    for (const auto& entry : held) {
      const HostFile file = entry.first;
      if (std::none_of(standard.begin(), standard.end(), [&](const auto& s) { return s.second == file; })) ++count;
    }
    return count;
  }
  std::string calls_made() const {
    std::string all;
    for (const std::string& call : calls) all += (all.empty() ? "" : "; ") + call;
    return all;
  }

  HandleNumbers numbering() const override { return numbers; }
  std::optional<HostFile> inherited(Handle handle) override {
    if (numbers == HandleNumbers::host) return HostFile(handle);
    const auto found = standard.find(handle);
    if (found == standard.end()) return std::nullopt;
    return found->second;
  }

  NameCase name_case() const override { return names; }
  HostOpened open(const DosPath& path, uint8_t access_code) override {
    std::string name = joined(path);
    record("open " + name + " " + std::to_string(access_code), {"open", name, 0, access_code, 0});
    // A device name is a device, whatever the fault; Windows's are so.
    if (const HostCondition refused = refusal("open", name)) return {{refused, refused == port_missing}};
    if (const auto link = links.find(name); link != links.end()) name = link->second;
    const auto found = files.find(name);
    if (found == files.end()) return {{folder_there(path) ? no_such_name : no_such_folder}};
    const File& f = found->second;
    if (access_code != access::read_only && f.write_protected_disk) return {{read_only_disk}};
    const HostFile file = next_file++;
    held[file] = {name, 0};
    HostOpened opened{{}, file, f.kind};
    opened.directory = f.directory;
    opened.read_only = f.read_only;
    return opened;
  }
  // A new file, empty; a name there already is taken.
  HostOpened make(const DosPath& path, uint8_t attribute) override {
    const std::string name = joined(path);
    record("make " + name, {"make", name, 0, attribute, 0});
    if (const HostCondition refused = refusal("make", name)) return {{refused}};
    if (!folder_there(path)) return {{no_such_folder}};
    if (files.count(name) != 0 || links.count(name) != 0) return {{name_taken}};
    files[name].attribute = attribute;
    const HostFile file = next_file++;
    held[file] = {name, 0};
    return {{}, file, HostKind::disk_file};
  }
  // The names of the files and directories right below the directory, in
  // the order of the map (byte order), or reversed when asked.
  HostStatus list(const std::vector<std::string_view>& directories, NameSink& sink) override {
    const std::string folder = joined({directories, {}});
    record("list " + folder, {"list", folder, 0, 0, 0});
    if (const HostCondition refused = refusal("list", folder)) return {refused};
    const std::string prefix = folder.empty() ? "" : folder + "/";
    std::vector<std::string> listed;
    for (const auto& entry : files) {
      std::string_view name = entry.first;
      if (!name.starts_with(prefix)) continue;
      name.remove_prefix(prefix.size());
      if (name.find('/') == std::string_view::npos) listed.emplace_back(name);
    }
    if (list_backwards) std::reverse(listed.begin(), listed.end());
    for (const std::string& name : listed) sink.offer(name);
    return {};
  }
  HostStatus set_attributes(HostFile file, uint8_t attribute) override {
    record("attributes " + std::to_string(file) + " " + std::to_string(attribute),
           {"attributes", name_of(file), file, attribute, 0});
    if (const HostCondition refused = refusal("attributes", name_of(file))) return {refused};
    files.at(held.at(file).name).attribute = attribute;
    return {};
  }
  HostAnswer<size_t> read(HostFile file, std::span<uint8_t> into) override {
    record("read " + std::to_string(file) + " " + std::to_string(into.size()),
           {"read", name_of(file), file, int64_t(into.size()), 0});
    if (const HostCondition refused = refusal("read", name_of(file))) {
      if (refused == signalled && std::exchange(break_during_read, false)) ++breaks;
      return {{refused}, 0};
    }
    Held& h = held.at(file);
    const std::string& bytes = files.at(h.name).bytes;
    const size_t count = h.position >= bytes.size() ? 0 : std::min<size_t>(into.size(), bytes.size() - h.position);
    std::copy_n(bytes.begin() + std::ptrdiff_t(h.position), count, into.begin());
    h.position += count;
    return {{}, count};
  }
  HostAnswer<size_t> write(HostFile file, std::span<const uint8_t> bytes) override {
    record("write " + std::to_string(file) + " " + std::to_string(bytes.size()),
           {"write", name_of(file), file, int64_t(bytes.size()), 0});
    std::optional<size_t> takes;
    if (const HostCondition refused = refusal("write", name_of(file), &takes)) return {{refused}, 0};
    Held& h = held.at(file);
    File& f = files.at(h.name);
    if (room == 0) return {{when_full}, 0};
    const size_t count = std::min({bytes.size(), takes.value_or(takes_at_most), room});
    room -= room == SIZE_MAX ? 0 : count;
    const std::string taken(reinterpret_cast<const char*>(bytes.data()), count);
    if (f.kind != HostKind::disk_file) {
      f.bytes += taken;
      return {{}, count};
    }
    if (f.bytes.size() < h.position + count) f.bytes.resize(h.position + count);
    f.bytes.replace(h.position, count, taken);
    h.position += count;
    return {{}, count};
  }
  HostAnswer<uint64_t> seek(HostFile file, int64_t distance, uint8_t from) override {
    record("seek " + std::to_string(file) + " " + std::to_string(distance) + " " + std::to_string(from),
           {"seek", name_of(file), file, distance, from});
    if (const HostCondition refused = refusal("seek", name_of(file))) return {{refused}, 0};
    Held& h = held.at(file);
    const File& f = files.at(h.name);
    const int64_t base = from == seek_from::start     ? 0
                         : from == seek_from::current ? int64_t(h.position)
                                                      : int64_t(f.bytes.size() + f.hole);
    if (base + distance < 0) return {{before_start}, 0};
    h.position = uint64_t(base + distance);
    return {{}, h.position};
  }
  HostStatus cut(HostFile file) override {
    record("cut " + std::to_string(file), {"cut", name_of(file), file, 0, 0});
    if (const HostCondition refused = refusal("cut", name_of(file))) return {refused};
    const Held& h = held.at(file);
    files.at(h.name).bytes.resize(h.position);
    return {};
  }
  HostStatus close(HostFile file) override {
    record("close " + std::to_string(file), {"close", name_of(file), file, 0, 0});
    const std::string name = name_of(file);
    held.erase(file);
    if (const HostCondition refused = refusal("close", name)) return {refused};
    return {};
  }
  HostAnswer<HostKind> kind(HostFile file) override {
    record("kind " + std::to_string(file), {"kind", name_of(file), file, 0, 0});
    if (const HostCondition refused = refusal("kind", name_of(file))) return {{refused}, {}};
    const auto found = held.find(file);
    if (found == held.end()) return {{held_elsewhere}, {}};
    return {{}, files.at(found->second.name).kind};
  }
  // Each name below the root is a file of its own, apart from its links.
  std::optional<HostIdentity> identity(HostFile file) override {
    record("identity " + std::to_string(file), {"identity", name_of(file), file, 0, 0});
    if (!tells_identities) return std::nullopt;
    return HostIdentity{1, std::hash<std::string>{}(held.at(file).name)};
  }
  bool take_break() override {
    if (breaks == 0) return false;
    --breaks;
    record("break taken", {"break taken", "", 0, 0, 0});
    return true;
  }
  HostStatus await_input(HostFile file) override {
    record("await " + std::to_string(file), {"await", name_of(file), file, 0, 0});
    if (std::exchange(break_during_wait, false)) {
      ++breaks;
      return {signalled};
    }
    if (const HostCondition refused = refusal("await", name_of(file))) return {refused};
    return {};
  }
  host::Verdict judge(HostCondition condition, Operation operation) const override {
    if ((condition & 0x10000) != 0) {
      const auto code = uint16_t(condition & 0xFF);
      const auto extended = uint16_t((condition >> 8) & 0xFF);
      return host::error(code, extended == 0 ? code : extended);
    }
    if ((condition & 0x20000) != 0) return host::critical(uint8_t(condition & 0xFF), Place::handle);
    return host::first_verdict(memory_table, condition, HostCondition(any_condition), operation);
  }

 private:
  void record(const std::string& call, Call made) {
    calls.push_back(call);
    if (on_call) on_call(made);
    log.push_back(std::move(made));
    if (also_to != nullptr) also_to->push_back(call);
  }
  // The path below the root, directories joined with "/".
  static std::string joined(const DosPath& path) {
    std::string all;
    for (const std::string_view directory : path.directories) {
      all.append(directory);
      all.push_back('/');
    }
    all.append(path.name);
    if (path.name.empty() && !all.empty()) all.pop_back();
    return all;
  }
  // Whether the directories of the path are all there, as spelt.
  bool folder_there(const DosPath& path) const {
    if (path.directories.empty()) return true;
    const auto found = files.find(joined({path.directories, {}}));
    return found != files.end() && found->second.directory;
  }
  std::string name_of(HostFile file) const {
    const auto found = held.find(file);
    return found == held.end() ? std::string() : found->second.name;
  }
  // The condition the call meets: the next of the operation's in `refuse`,
  // else that of the fault whose turn it is.
  HostCondition refusal(const std::string& op, const std::string& name = "", std::optional<size_t>* takes = nullptr) {
    HostCondition condition = 0;
    for (Fault& fault : faults) {
      if (fault.op != op || (!fault.name.empty() && fault.name != name)) continue;
      if (++fault.seen != fault.nth || condition != 0) continue;
      if (fault.takes && takes != nullptr) {
        *takes = fault.takes;
      } else {
        condition = fault.condition;
      }
    }
    if (condition != 0) return condition;
    const auto found = refuse.find(op);
    if (found == refuse.end()) return 0;
    condition = found->second;
    refuse.erase(found);
    return condition;
  }
};

// The console's screen and keyboard, recording what DOS asks of them.
class RecordingConsole final : public ConsoleDevice {
 public:
  std::string shown;
  std::string keys;
  int discards = 0;

  void teletype(uint8_t ch) override { shown.push_back(char(ch)); }
  void discard_typed_keys() override { ++discards; }
  uint8_t read_char() override {
    const auto key = uint8_t(keys.at(0));
    keys.erase(0, 1);
    return key;
  }
};

// The core over a memory host whose standard handles 0 to 2 stand on files
// of the given kinds (table numbering).
struct MemoryDos {
  MemoryFiles* files;
  std::unique_ptr<DosCore> dos;

  explicit MemoryDos(HostKind standard_kind = HostKind::device, ConsoleDevice* console = nullptr,
                     HandleNumbers numbers = HandleNumbers::table)
      : MemoryDos(
            numbers,
            [standard_kind](MemoryFiles& f) {
              for (Handle h = 0; h < 3; ++h)
                f.standard[h] = f.hold("STD" + std::to_string(h), {"", standard_kind}, HostFile(h));
            },
            console) {}

  template <class Setup>
  MemoryDos(HandleNumbers numbers, Setup setup, ConsoleDevice* console) {
    auto memory = std::make_unique<MemoryFiles>();
    memory->numbers = numbers;
    setup(*memory);
    files = memory.get();
    dos = std::make_unique<DosCore>(std::move(memory), console);
    files->calls.clear();
  }

  Handle open(const std::string& name, uint8_t access_code = access::read_write) {
    const Answer<Handle> opened = dos->open("C:\\" + name, access_code);
    if (!opened.ok()) throw std::runtime_error("the open of " + name + " was refused");
    return opened.value;
  }
};

}  // namespace glimro::testing
