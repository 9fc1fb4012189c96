// What MS-DOS does whatever the host it runs on: one implementation of Dos
// over a host's files, and the pieces every host machine is made of.
//
// DosCore keeps what DOS itself keeps: the handle table and what it knows of
// each handle (the bits of its device information word), the extended error
// of function 59h, the choice INT 24h stands for, the methods of function
// 42h, the current drive and directory, break checking and the version, and
// where functions 06h and 0Ch go. It asks the host only for what the host
// alone can do, through HostFiles: open or make a file of an exact name,
// list a directory's names, read, write, move, cut and close a file, tell
// what kind of thing a file is and which file it is, and say what a
// condition one of those calls met means to DOS, by the host's own table.
// What DOS decides is the core's: how a name is found whatever its case
// (name_lookup.h), what a create finds and cuts, what open refuses.
//
// Hosts: posix/files.cpp (descriptors), win32/files.cpp (the Win32 file
// API). Each is nothing but its own primitives; a host whose files are a web
// page's is one more implementation of HostFiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"
#include "platform/error_table.h"
#include "platform/host_console.h"
#include "platform/name_lookup.h"
#include "platform/platform.h"

namespace glimro::platform {

inline constexpr uint16_t largest_count = 0xFFFF;  // CX of functions 3Fh and 40h
inline constexpr uint8_t drive_c = 2;              // the only drive, as function 19h numbers it
inline constexpr size_t job_file_table_size = 20;  // handles in a DOS program's PSP

// A file as the host knows it: a POSIX descriptor, a Windows handle, an
// index into a page's list of files.
using HostFile = std::uintptr_t;

// A condition a host call met, in the host's own numbers (errno values,
// Windows error codes, ...); 0 for none. Only the host's table reads it.
// Small, so that a host's answer comes back in registers.
using HostCondition = int32_t;

// How a host call ended.
struct [[nodiscard]] HostStatus {
  HostCondition condition = 0;
  // The call was made on a device whatever the handle concerned says (a DOS
  // device name being opened): a critical error strikes a device.
  bool at_device = false;

  [[nodiscard]] bool ok() const { return condition == 0; }
};

// A host call's status with the value it answers when it succeeds.
template <class T>
struct [[nodiscard]] HostAnswer {
  HostStatus status;
  T value{};

  [[nodiscard]] bool ok() const { return status.ok(); }
};

// What a handle leads to, as far as DOS tells such things apart.
enum class HostKind : uint8_t {
  disk_file,    // a file with a pointer and an end
  device,       // a character device: a pipe, a socket, a terminal, a port
  console,      // CON, the device of the console's keyboard and screen
  null_device,  // NUL
};

// What an open or create came to.
struct [[nodiscard]] HostOpened {
  HostStatus status;
  HostFile file = 0;
  HostKind kind = HostKind::disk_file;
  // Opened for reading alone where DOS would have opened a write-protected
  // disk for writing: writes then fail as they did on that disk. The core
  // sets it, having opened the file so.
  bool write_protected = false;
  // What the file is, for the checks DOS makes of what it opened: a
  // directory, or a file with DOS's read-only attribute (its host's
  // counterpart: no write permission bits, the read-only attribute).
  bool directory = false;
  bool read_only = false;

  [[nodiscard]] bool ok() const { return status.ok(); }
};

// How a host finds a name it is given.
enum class NameCase : uint8_t {
  // Its names have two cases, and it finds a name only as spelt: the core
  // lists the directory for the name in another case (name_lookup.h).
  exact,
  // It finds names without regard to case itself, as DOS did: what its
  // open does not find is not there in any case.
  blind,
};

// How a host's files become DOS handles.
enum class HandleNumbers : uint8_t {
  // The host numbers its files as DOS numbers handles (POSIX descriptors):
  // a file's number is its handle, and every number the process holds is a
  // handle, those it inherited included, as a DOS program holds its
  // parent's. HostFile and handle are then the same number.
  host,
  // The handles are the entries of a job file table of job_file_table_size,
  // the lowest free one taken at each open; the first ones hold the files
  // the program inherited.
  table,
};

// What a file is, whatever name it was opened by: a POSIX host's device and
// inode, Windows's volume serial and file index. Two open files with equal
// identities are one file under two names (links).
struct HostIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;

  bool operator==(const HostIdentity&) const = default;
};

// The primitives of one host's files: all DOS needs of a host, and nothing
// of what DOS decides itself. Every call answers its condition as a value.
//
// DOS calls are never interrupted. A read, write, seek, cut, kind or
// listing that a signal interrupted before it did anything answers the
// condition it met, which the host's table judges Verdict::Kind::retry, and
// the core makes the call again; open and make, made of several host calls,
// make theirs again themselves.
class HostFiles {
 public:
  virtual ~HostFiles() = default;

  virtual HandleNumbers numbering() const = 0;
  // The file a handle the program did not open stands on: what it inherited
  // (its standard handles), or nothing. With HandleNumbers::table, asked for
  // each entry of the table when DOS starts; with HandleNumbers::host, for
  // each number DOS meets before it has seen it opened.
  virtual std::optional<HostFile> inherited(Handle handle) = 0;

  // How the host's own lookup matches names, which the core completes.
  virtual NameCase name_case() const = 0;
  // 3Dh: the file of exactly the name `path` gives (each directory and the
  // name as spelt), opened for `access_code` (0, 1 or 2), whatever it is:
  // the core refuses what DOS refuses of it, and looks for the name in
  // another case where the host has two. A host that refuses write access
  // where DOS would have opened a write-protected disk answers a condition
  // its table judges Verdict::Kind::open_read_only, and the core opens it
  // for reading.
  virtual HostOpened open(const DosPath& path, uint8_t access_code) = 0;
  // 3Ch, the host's part once the core has found no file of the name: a
  // new file of exactly that name, empty, open for reading and writing,
  // with DOS's attribute bits. A name there already (made meanwhile) answers
  // a condition the table judges Verdict::Kind::name_taken.
  virtual HostOpened make(const DosPath& path, uint8_t attribute) = 0;
  // Each name the directory holds (`directories` below the root, exactly as
  // spelt; none for the root), "." and ".." apart, offered to `names` in the
  // host's order. The core asks only a host whose names have two cases,
  // which is why the default lists nothing.
  virtual HostStatus list(const std::vector<std::string_view>& directories, NameSink& names) {
    (void)directories;
    (void)names;
    return {};
  }
  // DOS's attribute bits given to an existing file that a create has cut.
  // Nothing to do where the host has no counterpart, which is the default.
  virtual HostStatus set_attributes(HostFile file, uint8_t attribute) {
    (void)file;
    (void)attribute;
    return {};
  }
  // One read of at most into.size() bytes: the count, 0 at the end.
  virtual HostAnswer<size_t> read(HostFile file, std::span<uint8_t> into) = 0;
  // One write: the count the host took, which may be short of the whole.
  virtual HostAnswer<size_t> write(HostFile file, std::span<const uint8_t> bytes) = 0;
  // Moves the file pointer by `distance` from the start, the current
  // position or the end (seek_from); the new position. A move before the
  // start is a condition of the host's, which its table judges.
  virtual HostAnswer<uint64_t> seek(HostFile file, int64_t distance, uint8_t from) = 0;
  // The file ends at its current position.
  virtual HostStatus cut(HostFile file) = 0;
  virtual HostStatus close(HostFile file) = 0;
  virtual HostAnswer<HostKind> kind(HostFile file) = 0;

  // What an open file is, so that an output open can tell a file already
  // held under another name. Nothing when the host cannot tell, which is
  // the default: a host whose files have one name each needs nothing more.
  virtual std::optional<HostIdentity> identity(HostFile file) {
    (void)file;
    return std::nullopt;
  }

  // A break key (Ctrl-C, Ctrl-Break) that reached the host outside any
  // console the program reads (a signal, a console's control event) and
  // has not been taken yet: true once for it. The core asks while it reads
  // a standard input that is not the console, which is where the pause
  // reads its keys then. A host that gets none keeps the default.
  virtual bool take_break() { return false; }
  // Before such a read: waits until `file` has a byte to give or is at its
  // end, or until a break key comes, which ends the wait with a condition
  // the table judges Verdict::Kind::retry (so does one that came before).
  // The default waits for nothing: the read that follows does.
  virtual HostStatus await_input(HostFile file) {
    (void)file;
    return {};
  }

  // The host's table: what `condition`, met by a call made for
  // `operation`, means to DOS.
  virtual host::Verdict judge(HostCondition condition, host::Operation operation) const = 0;
};

// MS-DOS over a host's files. The host's current directory is the root of
// drive C:, the only drive. The console, when there is one, receives
// function 06h output and the keyboard functions of 0Ch while the standard
// handle concerned is the console; it must outlive the core.
//
// Where the host goes beyond what DOS ever met:
// - A file pointer past what DOS's 32 bits hold (a host file of 4 GiB or
//   more) answers as 0FFFFFFFFh, the furthest DOS can tell, never as the
//   position modulo 2^32, which a much shorter file would have.
// - A break key that reached the host outside the console is read from a
//   standard input that is not the console as the byte 03h, Ctrl-C's, once;
//   the functions of 0Ch drop it with the keys typed ahead.
// - A create (3Ch) that finds a file a handle the program opened holds,
//   under another name (a link, which another process may make at any
//   moment), gives it back untouched and fails with 20h, sharing violation:
//   DOS's create cut the file it found, and DOS's disks gave each file one
//   name, so it never met one it held.
class DosCore final : public Dos {
 public:
  DosCore(std::unique_ptr<HostFiles> files, ConsoleDevice* console);
  // DOS closes the files a program leaves open when it ends.
  ~DosCore() override;
  DosCore(const DosCore&) = delete;
  DosCore& operator=(const DosCore&) = delete;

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

  // 3Bh on drive C:: what function 47h answers from then on. The program
  // never changes its directory; a test that runs it elsewhere than at the
  // root does.
  void change_directory(std::string path) { directory_ = std::move(path); }
  // What function 30h answers the program from then on, as DOS 5's SETVER
  // makes it answer another version. A test runs the program on an older
  // DOS so.
  void report_version(Version version) { version_ = version; }

 private:
  // One handle, and what DOS keeps about it beyond what the host does.
  struct Entry {
    // Whether the handle is open; the standard input's reads go apart from
    // the usual path, since a break key may be waiting for them.
    enum class Use : uint8_t { free, open, standard_input };
    enum class Identity : uint8_t { not_asked, unknown, known };

    HostFile file = 0;
    HostIdentity identity;         // with Identity::known: asked of the host once, when first needed
    std::optional<HostKind> kind;  // asked of the host once, when first needed
    Use use = Use::free;
    bool opened = false;           // by the program (not inherited): DOS closes it at the end
    bool write_protected = false;  // opened for writing on a write-protected disk
    bool written = false;          // bit 6 of a disk file's device word, inverted
    bool raw = false;              // bit 5 of a device's word
    Identity identity_is = Identity::not_asked;
  };

  // Whether the handle's entry is in use: the table is indexed by handle,
  // so the usual calls find theirs in one step.
  bool known(Handle handle) const { return handle < entries_.size() && entries_[handle].use != Entry::Use::free; }
  // The entry of a handle, or null. Valid until the next entry is added.
  Entry* find(Handle handle) { return known(handle) ? &entries_[handle] : find_unseen(handle); }
  // With HandleNumbers::host, a handle the host holds is taken in at the
  // first sight of it; otherwise there is none.
  Entry* find_unseen(Handle handle);
  // Entry `handle` of the table, made there if need be, for `file`.
  Entry& enter(Handle handle, HostFile file);
  // HandleNumbers::table: the lowest entry free, if any.
  std::optional<Handle> free_entry() const;
  // What open and create check before the host is asked: the path, and a
  // free handle where the core numbers them. 0, or the DOS error.
  uint16_t prepare_named(std::string_view path, DosPath& parts, std::optional<Handle>& slot) const;
  // The file a DOS path names, found as DOS finds names (exactly as spelt
  // first, then in any case) and opened for `access_code`; `reading`: where
  // the host says to, reopened for reading. `refusal` is DOS's own error
  // when the lookup found no directory of the path; `found` the host's
  // names of the path, the name as given where none matched.
  HostOpened look_up_file(const DosPath& parts, uint8_t access_code, bool reading, FoundPath& found, uint16_t& refusal);
  // The host file of exactly this path, reopened for reading where the host
  // said to.
  HostOpened open_host_file(const DosPath& parts, uint8_t access_code, bool reading);
  // Whether a refused open found no such file or directory.
  bool is_missing(HostStatus status) const;
  // The host's names of `parts`, matched in its listings; 0, or DOS's error.
  uint16_t match_names(const DosPath& parts, FoundPath& found);
  // A file the host opened becomes a handle: entry `slot` of the table, or
  // the host's own number.
  Answer<Handle> take(HostOpened opened, std::optional<Handle> slot, host::Operation operation);
  // A file a create found: refused if DOS never cuts it, else cut once it
  // is known to be none the program holds, and a handle.
  Answer<Handle> take_existing(const HostOpened& found, std::optional<Handle> slot, uint8_t attribute);
  // The file a create found, known to be none the program holds, cut to
  // length 0 and given the create's attribute bits.
  HostStatus cut_found(HostFile file, uint8_t attribute);
  // Whether a handle the program opened leads to `file` (a file the host
  // opened, not yet a handle).
  bool held_by_program(HostFile file);
  HostAnswer<HostKind> kind_of(Entry& entry);
  std::optional<HostIdentity> identity_of(Handle handle);
  bool is_console(Handle handle);
  bool is_retry(HostStatus status, host::Operation operation) const;

  // Whether a read of the handle is where a break key that reached the
  // host is read.
  bool reads_breaks(Handle handle, std::span<uint8_t> into) const;
  // One host write, made again while a signal interrupts it.
  HostAnswer<size_t> write_once(const Entry& entry, std::span<const uint8_t> bytes);
  Answer<uint16_t> cut(Entry& entry);

  // A call DOS refuses itself, with `code` as the extended error too.
  Outcome refuse(uint16_t code);
  // A call the host refused, as its table says, on the handle of `entry`
  // (none for a name).
  Outcome fail(HostStatus status, host::Operation operation, Entry* entry);
  // A hardware fault: INT 24h if the program hooked it, else DOS's own
  // prompt, answered "Fail".
  Outcome critical(uint8_t code, host::Operation operation, host::Place place);

  std::unique_ptr<HostFiles> files_;
  ConsoleDevice* console_;
  HandleNumbers numbering_;
  std::vector<Entry> entries_;  // by handle; those not in use are free
  bool input_is_console_ = false;
  bool output_is_console_ = false;
  bool break_checking_ = false;
  bool critical_hook_ = false;
  uint16_t extended_error_ = dos_error::none;
  std::string directory_;  // of drive C:, without the drive and the first backslash
  Version version_{5, 0};
};

// The BIOS of a PC with no screen to show: standard input and output are
// both redirected, so the console never asks for a key.
class NoScreen final : public Bios {
 public:
  // The host's way of doing nothing for a while.
  using Sleep = void (*)(uint32_t microseconds);
  explicit NoScreen(Sleep sleep) : sleep_(sleep) {}

  VideoState video_state() override { return {}; }  // 80 by 25, cursor at 1,1
  void set_text_mode() override {}
  void set_cursor(uint16_t, uint16_t) override {}
  void set_cursor_shape(CursorShape) override {}
  void write_char(uint16_t, uint16_t, uint8_t, uint8_t) override {}
  void scroll_up(uint16_t, uint16_t) override {}
  bool key_waiting() override { return false; }
  KeyCode read_key() override { return 0x1C0D; }  // Enter
  void wait(uint32_t microseconds) override { sleep_(microseconds); }

 private:
  Sleep sleep_;
};

// What a host is told for a DOS program's run (signal dispositions, break
// keys, standard handles it left closed), put back when this goes.
class HostSettings {
 public:
  virtual ~HostSettings() = default;
};

// A host as a machine: DOS over its files and, when a standard handle is the
// host's console, that console as the screen and keyboard; else NoScreen.
class HostMachine final : public Machine {
 public:
  // `console` is the host's console, or null when the program has none;
  // `settings` were made before it.
  HostMachine(std::unique_ptr<HostSettings> settings, std::unique_ptr<HostConsole> console,
              std::unique_ptr<HostFiles> files, NoScreen::Sleep sleep)
      : settings_(std::move(settings)),
        console_(std::move(console)),
        dos_(std::move(files), console_.get()),
        no_screen_(sleep) {}

  Dos& dos() override { return dos_; }
  Bios& bios() override {
    if (console_) return *console_;
    return no_screen_;
  }

 private:
  // Destroyed in reverse: DOS, then the console (its modes restored), then
  // the host's settings.
  std::unique_ptr<HostSettings> settings_;
  std::unique_ptr<HostConsole> console_;
  DosCore dos_;
  NoScreen no_screen_;
};

}  // namespace glimro::platform
