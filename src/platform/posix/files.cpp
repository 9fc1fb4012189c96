// DOS on a POSIX host.
//
// Names. The host's current directory is the root of drive C:, the only
// drive; its own host path never appears in a DOS name, so a game directory
// whose path holds blanks, "+", ",", several dots or non-ASCII bytes is still
// a plain "C:\". A DOS path maps onto a path below the current directory:
//   C:\NAME.EXT      NAME.EXT
//   C:\DIR\NAME      DIR/NAME     ("/" separates as well as "\")
//   NAME, \NAME      the same as C:\NAME (the current directory is the root)
//   A:\NAME, D:...   invalid drive (0Fh)
// "." stays and ".." climbs within the path; climbing above the root, an
// empty component and a NUL byte are "path not found". The program hands
// names already upper-cased; other bytes pass unchanged.
//
// Case. DOS names have one case, host names two. An existing file or
// directory is found whatever the case of its host name: the exact name is
// tried first (one host call), and only when it is missing is the directory
// read for a name that differs in the case of ASCII letters alone. Should
// several differ so, the least in byte order is taken, so the choice never
// depends on the order of the directory. A create of a name with no such
// match makes the name as given; one with a match truncates that file.
//
// Handles are the host's file descriptors. Files are opened in binary: no
// byte is translated anywhere.
#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_core.h"
#include "platform/dos_path.h"
#include "platform/posix/errors.h"
#include "platform/posix/terminal.h"

namespace glimro::platform {
namespace {

using host::Operation;
using host::Place;
using host::Verdict;

// Directories walked through, never read from: a directory that may be
// searched but not listed is still passed.
#ifdef O_PATH
constexpr int search_only = O_PATH;
#else
constexpr int search_only = O_RDONLY;
#endif

constexpr uint16_t not_written = 0x0040;  // device word of a disk file: no write since open

// A descriptor this file opened for its own use; closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  ~Descriptor() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  // For *at() calls: the descriptor, or the current directory (the root).
  [[nodiscard]] int at() const { return fd_ < 0 ? AT_FDCWD : fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool same_but_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// The name in the directory `at` that is `wanted` but for the case of its
// letters: `wanted` itself if present, else the least in byte order.
std::optional<std::string> find_name(int at, std::string_view wanted) {
  const int fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !same_but_case(name, wanted)) continue;
    if (name == wanted) {
      best = std::string(name);
      break;
    }
    if (!best || name < *best) best = std::string(name);
  }
  ::closedir(dir);
  return best;
}


// The host path of the directories, with `name` after them when not empty.
std::string host_path(const std::vector<std::string_view>& directories, std::string_view name) {
  std::string joined;
  for (const std::string_view directory : directories) {
    if (!joined.empty()) joined.push_back('/');
    joined.append(directory);
  }
  if (!name.empty()) {
    if (!joined.empty()) joined.push_back('/');
    joined.append(name);
  }
  return joined;
}

int open_flags(uint8_t access_code) {
  // Non-blocking only while opening, so that a FIFO without a writer or
  // reader answers at once instead of hanging the open.
  constexpr int common = O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  switch (access_code) {
    case access::write_only:
      return O_WRONLY | common;
    case access::read_write:
      return O_RDWR | common;
    default:
      return O_RDONLY | common;
  }
}

int open_retrying(int at, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(at, name, flags, mode);
  } while (fd < 0 && host::judge(errno, Operation::open).kind == Verdict::Kind::retry);
  return fd;
}

bool is_device(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

// What the host call failed with, or the layer's own finding.
struct Failure {
  int condition = 0;
  int fd = -1;  // the descriptor concerned, for where a critical error struck
};

class PosixDos final : public Dos {
 public:
  explicit PosixDos(Terminal* terminal)
      : terminal_(terminal),
        input_is_terminal_(terminal != nullptr && ::isatty(standard_input) == 1),
        output_is_terminal_(terminal != nullptr && ::isatty(standard_output) == 1) {}

  Version version() override { return {5, 0}; }
  bool break_checking() override { return break_checking_; }
  // The terminal stays in raw mode for the whole run, so no key raises a
  // signal; the flag is only what DOS keeps.
  void set_break_checking(bool on) override { break_checking_ = on; }
  uint8_t current_drive() override { return drive_c; }

  Answer<std::string> current_directory(uint8_t drive) override {
    if (drive != 0 && drive != drive_c + 1) return {refuse(dos_error::invalid_drive), {}};
    return {Outcome::success(), std::string()};  // the host's directory is the root
  }

  Answer<Handle> open(std::string_view path, uint8_t access_code) override {
    // Compatibility mode only: there are no sharing modes to honour.
    if (access_code > access::read_write) return {refuse(dos_error::invalid_access_code), 0};
    DosPath parts;
    if (const uint16_t error = split_path(path, parts)) return {refuse(error), 0};

    // Exactly as named first: the usual case costs one open.
    const std::string exact = host_path(parts.directories, parts.name);
    bool write_protected = false;
    int fd = open_file(AT_FDCWD, exact.c_str(), access_code, write_protected);
    Descriptor directory;  // kept to the end, so that closing it leaves errno be
    if (fd < 0 && errno == ENOENT) {
      if (const int condition = open_directory(parts.directories, directory))
        return {fail({condition}, Operation::open), 0};
      // The directories may have matched only without regard to case; a
      // directory that may be searched but not listed refuses here, too.
      const std::string name(parts.name);
      if (!parts.directories.empty()) fd = open_file(directory.at(), name.c_str(), access_code, write_protected);
      if (fd < 0 && errno == ENOENT) {
        const std::optional<std::string> found = find_name(directory.at(), name);
        if (found && *found != name) {
          fd = open_file(directory.at(), found->c_str(), access_code, write_protected);
        } else {
          errno = ENOENT;
        }
      }
    }
    if (fd < 0) return {fail({errno}, Operation::open), 0};
    return finish_open(Descriptor(fd), Operation::open, access_code != access::read_only, write_protected);
  }

  Answer<Handle> create(std::string_view path, uint8_t attribute) override {
    DosPath parts;
    if (const uint16_t error = split_path(path, parts)) return {refuse(error), 0};
    Descriptor directory;
    if (const int condition = open_directory(parts.directories, directory))
      return {fail({condition}, Operation::create), 0};
    const std::string given(parts.name);
    const int flags = open_flags(access::read_write);
    // The read-only attribute is a mode without write bits; the others have
    // no counterpart on the host.
    const mode_t mode = (attribute & 0x01) != 0 ? 0444 : 0666;

    // An existing file in any case is truncated; else the name is made. A
    // file made by someone else between the two is taken on the second round.
    for (int round = 0; round < 2; ++round) {
      int fd = open_retrying(directory.at(), given.c_str(), flags);
      if (fd < 0 && errno == ENOENT) {
        const std::optional<std::string> name = find_name(directory.at(), given);
        if (name && *name != given) {
          fd = open_retrying(directory.at(), name->c_str(), flags);
        } else {
          errno = ENOENT;
        }
      }
      if (fd >= 0) return truncate_existing(Descriptor(fd), attribute);
      if (errno != ENOENT) return {fail({errno}, Operation::create), 0};
      fd = open_retrying(directory.at(), given.c_str(), flags | O_CREAT | O_EXCL, mode);
      if (fd >= 0) return finish_open(Descriptor(fd), Operation::create, false, false);
      if (errno != EEXIST) return {fail({errno}, Operation::create), 0};
    }
    return {fail({EEXIST}, Operation::create), 0};
  }

  Outcome close(Handle handle) override {
    forget(handle);
    if (::close(handle) == 0) return Outcome::success();
    const int condition = errno;
    if (host::judge(condition, Operation::close).kind == Verdict::Kind::no_effect) return Outcome::success();
    return fail({condition}, Operation::close);
  }

  Answer<uint16_t> read(Handle handle, std::span<uint8_t> into) override {
    const size_t count = std::min<size_t>(into.size(), largest_count);
    while (true) {
      const ssize_t got = ::read(handle, into.data(), count);
      if (got >= 0) return {Outcome::success(), uint16_t(got)};
      const int condition = direction_checked(errno, handle, O_WRONLY);
      const Verdict verdict = host::judge(condition, Operation::read);
      if (verdict.kind == Verdict::Kind::retry) continue;
      if (verdict.kind == Verdict::Kind::wait) {
        await(handle, POLLIN);
        continue;
      }
      return {fail({condition, handle}, Operation::read), 0};
    }
  }

  Answer<uint16_t> write(Handle handle, std::span<const uint8_t> bytes) override {
    if (bytes.empty()) return cut(handle);
    if (is_write_protected(handle)) return {fail({host::condition::write_protected_handle, handle}, Operation::write), 0};
    const size_t count = std::min<size_t>(bytes.size(), largest_count);
    size_t done = 0;
    while (done < count) {
      const ssize_t put = ::write(handle, bytes.data() + done, count - done);
      if (put > 0) {
        done += size_t(put);
        continue;
      }
      if (put == 0) break;  // the device takes no more
      const int condition = direction_checked(errno, handle, O_RDONLY);
      const Verdict verdict = host::judge(condition, Operation::write);
      if (verdict.kind == Verdict::Kind::retry) continue;
      if (verdict.kind == Verdict::Kind::wait) {
        await(handle, POLLOUT);
        continue;
      }
      if (verdict.kind == Verdict::Kind::short_count) break;
      // What went out stays out; a fault after it is met by the next write.
      if (done > 0) break;
      return {fail({condition, handle}, Operation::write), 0};
    }
    if (done > 0) state(handle).written = true;
    return {Outcome::success(), uint16_t(done)};
  }

  Answer<uint32_t> seek(Handle handle, int32_t offset, uint8_t method) override {
    int whence;
    off_t distance = offset;
    switch (method) {
      case seek_from::start:
        whence = SEEK_SET;
        distance = off_t(uint32_t(offset));  // CX:DX is a position, not a distance
        break;
      case seek_from::current:
        whence = SEEK_CUR;
        break;
      case seek_from::end:
        whence = SEEK_END;
        break;
      default:
        return {refuse(dos_error::invalid_function), 0};
    }
    const off_t position = ::lseek(handle, distance, whence);
    if (position >= 0) return {Outcome::success(), uint32_t(position)};
    const int condition = errno;
    const Verdict verdict = host::judge(condition, Operation::seek);
    if (verdict.kind == Verdict::Kind::no_effect) return {Outcome::success(), 0};
    if (verdict.kind == Verdict::Kind::wrap_position) {
      off_t base;
      struct stat st {};
      if (whence == SEEK_CUR) {
        base = ::lseek(handle, 0, SEEK_CUR);
      } else {
        base = ::fstat(handle, &st) == 0 ? st.st_size : -1;
      }
      if (base >= 0) {
        const uint32_t wrapped = uint32_t(uint64_t(base) + uint64_t(int64_t(offset)));
        if (::lseek(handle, off_t(wrapped), SEEK_SET) >= 0) return {Outcome::success(), wrapped};
      }
    }
    return {fail({condition, handle}, Operation::seek), 0};
  }

  Answer<uint16_t> device_info(Handle handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return {fail({errno, handle}, Operation::device_control), 0};
    const HandleState* known = find(handle);
    if (!is_device(st)) {
      const bool written = known != nullptr && known->written;
      return {Outcome::success(), uint16_t(drive_c | (written ? 0 : not_written))};
    }
    uint16_t info = device_bit::character_device;
    if ((handle == standard_input && input_is_terminal_) || (handle == standard_output && output_is_terminal_))
      info |= device_bit::console_input | device_bit::console_output;  // CON is both
    if (is_null_device(st)) info |= device_bit::null_device;
    if (known != nullptr && known->raw) info |= device_bit::raw_mode;
    return {Outcome::success(), info};
  }

  Outcome set_device_info(Handle handle, uint16_t info) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return fail({errno, handle}, Operation::device_control);
    if ((info & 0xFF00) != 0 || !is_device(st)) return refuse(dos_error::invalid_function);
    // Only the mode is kept: the host passes bytes through unchanged either
    // way, and the terminal is raw for the whole run anyway.
    state(handle).raw = (info & device_bit::raw_mode) != 0;
    return Outcome::success();
  }

  uint16_t extended_error() override { return extended_error_; }

  // DOS writes out its own sector buffers. This layer keeps none, and what
  // write() handed the host is seen by every other reader at once.
  Outcome disk_reset() override { return Outcome::success(); }

  void set_critical_hook(bool installed) override { critical_hook_ = installed; }

  void console_output(uint8_t ch) override {
    if (output_is_terminal_) {
      terminal_->teletype(ch);
      return;
    }
    while (::write(standard_output, &ch, 1) < 0 && errno == EINTR) {
    }
  }

  void flush_keyboard() override {
    if (input_is_terminal_) terminal_->discard_typed_keys();
  }

  uint8_t flush_and_read_key() override {
    if (input_is_terminal_) {
      terminal_->discard_typed_keys();
      return terminal_->read_char();
    }
    // Redirected: nothing to discard, the next byte is the key.
    uint8_t ch = 0;
    while (true) {
      const ssize_t got = ::read(standard_input, &ch, 1);
      if (got == 1) return ch;
      if (got == 0) return 0;
      const Verdict verdict = host::judge(errno, Operation::read);
      if (verdict.kind == Verdict::Kind::retry) continue;
      if (verdict.kind != Verdict::Kind::wait) return 0;
      await(standard_input, POLLIN);
    }
  }

 private:
  // What DOS keeps about a handle beyond what the host does.
  struct HandleState {
    int fd = -1;
    bool write_protected = false;  // opened for writing on a read-only filesystem
    bool written = false;          // bit 6 of a disk file's device word, inverted
    bool raw = false;              // bit 5 of a device's word
  };

  Outcome refuse(uint16_t code) {
    extended_error_ = code;
    return Outcome::failed(code);
  }

  // The DOS outcome of a failed host call.
  Outcome fail(Failure failure, Operation operation) {
    const Verdict verdict = host::judge(failure.condition, operation);
    if (verdict.kind == Verdict::Kind::error) {
      extended_error_ = verdict.extended;
      return Outcome::failed(verdict.code);
    }
    if (verdict.kind != Verdict::Kind::critical) {
      // The callers act on every other verdict themselves.
      return refuse(dos_error::access_denied);
    }
    if (!critical_hook_) return refuse(dos_error::fail_on_int24);  // DOS's own prompt, answered "Fail"
    extended_error_ = verdict.extended;
    Place place = verdict.place;
    if (place == Place::handle) place = place_of(failure.fd);
    return Outcome::critical_error(host::critical_for(uint8_t(verdict.code), operation, place));
  }

  static Place place_of(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && is_device(st) ? Place::device : Place::disk;
  }

  // A transfer refused with EBADF on a descriptor that is open was made in
  // the direction it was not opened for: DOS's access denied, not a bad handle.
  static int direction_checked(int condition, int fd, int other_direction) {
    if (condition != EBADF && condition != EINVAL) return condition;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == other_direction) return host::condition::wrong_direction;
    return condition;
  }

  static void await(int fd, short events) {
    pollfd watch{fd, events, 0};
    ::poll(&watch, 1, -1);
  }

  // Opens `name` in the directory `at`. A read-only filesystem refuses write
  // access where DOS would have opened a write-protected disk and failed at
  // the first write: the file is opened read-only and so marked.
  static int open_file(int at, const char* name, uint8_t access_code, bool& write_protected) {
    int fd = open_retrying(at, name, open_flags(access_code));
    if (fd < 0 && access_code != access::read_only &&
        host::judge(errno, Operation::open).kind == Verdict::Kind::open_read_only) {
      fd = open_retrying(at, name, open_flags(access::read_only));
      write_protected = fd >= 0;
      if (fd < 0) errno = EROFS;  // gone meanwhile: report the first refusal
    }
    return fd;
  }

  // Opens the directory holding the name, each directory matched whatever its
  // case; empty for the root. 0, or the condition that stopped the walk.
  static int open_directory(const std::vector<std::string_view>& directories, Descriptor& out) {
    out.reset();
    if (directories.empty()) return 0;
    constexpr int flags = search_only | O_DIRECTORY | O_CLOEXEC;
    const std::string joined = host_path(directories, {});
    int fd = open_retrying(AT_FDCWD, joined.c_str(), flags);
    if (fd >= 0) {
      out = Descriptor(fd);
      return 0;
    }
    if (errno != ENOENT) return errno;
    Descriptor current;
    for (const std::string_view part : directories) {
      const std::string exact(part);
      fd = open_retrying(current.at(), exact.c_str(), flags);
      if (fd < 0 && errno == ENOENT) {
        const std::optional<std::string> name = find_name(current.at(), part);
        if (!name || *name == exact) return host::condition::no_such_directory;
        fd = open_retrying(current.at(), name->c_str(), flags);
      }
      if (fd < 0) return errno == ENOENT ? host::condition::no_such_directory : errno;
      current = Descriptor(fd);
    }
    out = std::move(current);
    return 0;
  }

  // The checks DOS makes on what it opened, made on the descriptor itself.
  // `check_read_only`: refuse a file with DOS's read-only attribute, which
  // binds everyone, root included (not after a create, which may make one).
  Answer<Handle> finish_open(Descriptor fd, Operation operation, bool check_read_only, bool write_protected) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {fail({errno, fd.get()}, operation), 0};
    if (S_ISDIR(st.st_mode)) return {fail({host::condition::directory_as_file}, operation), 0};
    if (check_read_only && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
      return {fail({host::condition::no_write_permission}, operation), 0};
    if (!S_ISREG(st.st_mode)) {
      // A device is used blocking, as DOS does: only the open was not.
      const int flags = ::fcntl(fd.get(), F_GETFL);
      if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    if (fd.get() > largest_count) return {fail({host::condition::handle_out_of_range}, operation), 0};
    const auto handle = Handle(fd.release());
    forget(handle);
    if (write_protected) state(handle).write_protected = true;
    return {Outcome::success(), handle};
  }

  // Create over an existing file: DOS refuses a read-only one and cuts any
  // other to length 0; a device is opened as it is.
  Answer<Handle> truncate_existing(Descriptor fd, uint8_t attribute) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {fail({errno, fd.get()}, Operation::create), 0};
    if (S_ISDIR(st.st_mode)) return {fail({host::condition::directory_as_file}, Operation::create), 0};
    if (S_ISREG(st.st_mode)) {
      if ((st.st_mode & 0222) == 0) return {fail({host::condition::no_write_permission}, Operation::create), 0};
      int result;
      do {
        result = ::ftruncate(fd.get(), 0);
      } while (result != 0 && host::judge(errno, Operation::create).kind == Verdict::Kind::retry);
      if (result != 0) return {fail({errno, fd.get()}, Operation::create), 0};
      if ((attribute & 0x01) != 0) ::fchmod(fd.get(), st.st_mode & 07555);
    }
    return finish_open(std::move(fd), Operation::create, false, false);
  }

  // An empty write: the file ends at the current position. A device has no
  // end to move.
  Answer<uint16_t> cut(Handle handle) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return {fail({errno, handle}, Operation::write), 0};
    if (!S_ISREG(st.st_mode)) return {Outcome::success(), 0};
    if (is_write_protected(handle)) return {fail({host::condition::write_protected_handle, handle}, Operation::write), 0};
    const off_t position = ::lseek(handle, 0, SEEK_CUR);
    int result = position < 0 ? -1 : 0;
    while (result == 0 && ::ftruncate(handle, position) != 0) {
      if (host::judge(errno, Operation::write).kind != Verdict::Kind::retry) result = -1;
    }
    if (result != 0) {
      const int condition = direction_checked(errno, handle, O_RDONLY);
      return {fail({condition, handle}, Operation::write), 0};
    }
    state(handle).written = true;
    return {Outcome::success(), 0};
  }

  bool is_null_device(const struct stat& st) {
    if (!S_ISCHR(st.st_mode)) return false;
    if (!null_device_) {
      struct stat null {};
      null_device_ = ::stat("/dev/null", &null) == 0 ? null.st_rdev : dev_t(-1);
    }
    return st.st_rdev == *null_device_;
  }

  [[nodiscard]] const HandleState* find(int fd) const {
    for (const HandleState& known : handles_)
      if (known.fd == fd) return &known;
    return nullptr;
  }
  HandleState& state(int fd) {
    for (HandleState& known : handles_)
      if (known.fd == fd) return known;
    return handles_.emplace_back(HandleState{fd});
  }
  void forget(int fd) {
    std::erase_if(handles_, [fd](const HandleState& known) { return known.fd == fd; });
  }
  [[nodiscard]] bool is_write_protected(int fd) const {
    const HandleState* known = find(fd);
    return known != nullptr && known->write_protected;
  }

  Terminal* terminal_;
  const bool input_is_terminal_;
  const bool output_is_terminal_;
  bool break_checking_ = false;
  bool critical_hook_ = false;
  uint16_t extended_error_ = dos_error::none;
  std::vector<HandleState> handles_;  // only handles with something to remember
  std::optional<dev_t> null_device_;
};

}  // namespace

// The caller ignores SIGPIPE for as long as it writes to pipes through the
// result (the host machine does), or a reader going away ends the process.
std::unique_ptr<Dos> make_posix_dos(Terminal* terminal) { return std::make_unique<PosixDos>(terminal); }

}  // namespace glimro::platform
