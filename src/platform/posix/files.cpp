// The files of a POSIX host, as DOS (dos_core.h) uses them.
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
// Case. DOS names have one case, host names two: this host opens, makes
// and lists names exactly as spelt, and the DOS core finds a name in
// another case from its listings (name_lookup.h).
//
// Handles are the host's file descriptors, every one the process holds.
// Files are opened in binary: no byte is translated anywhere.
//
// Each call here reads errno once, right after the host call that failed,
// and answers it as a value. A read, write, seek, cut or status query that
// a signal interrupted answers EINTR, and the DOS core makes it again, as
// it makes a listing again; open and make make their own host calls again.
//
// Break keys. With neither standard handle a terminal, the terminal's
// Ctrl-C is the host's SIGINT; the machine's handler records it where
// make_posix_files is told, and a wait for the standard input ends with
// EINTR once one is recorded, for the core to read the break.
#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_core.h"
#include "platform/dos_path.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/errors.h"

namespace glimro::platform {
namespace {

using host::Operation;
using host::Verdict;

// What an open of a host name came to: the descriptor, or the condition
// (an errno value or one of host::condition) that refused it.
struct Opening {
  Descriptor fd;
  int condition = 0;
};

HostStatus status_of(int condition) { return {condition}; }
HostOpened refused(int condition) { return {status_of(condition)}; }

// A directory's listing, closed when it goes, its descriptor with it.
struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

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

// The status of what a descriptor leads to; the error, if any.
int status_retrying(int fd, struct stat& st) {
  while (::fstat(fd, &st) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

Opening open_retrying(int at, const char* name, int flags, mode_t mode = 0) {
  while (true) {
    const int fd = ::openat(at, name, flags, mode);
    if (fd >= 0) return {Descriptor(fd)};
    const int condition = errno;
    if (host::judge(condition, Operation::open).kind != Verdict::Kind::retry) return {Descriptor(), condition};
  }
}

// Opens `name` in the directory `at`, as DOS asked.
Opening open_file(int at, const char* name, uint8_t access_code) {
  return open_retrying(at, name, open_flags(access_code));
}

bool is_device(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

// A transfer refused with EBADF on a descriptor that is open was made in
// the direction it was not opened for: DOS's access denied, not a bad handle.
int direction_checked(int condition, int fd, int other_direction) {
  if (condition != EBADF && condition != EINVAL) return condition;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == other_direction) return host::condition::wrong_direction;
  return condition;
}

// Waits until the descriptor is ready; EINTR when a signal came first.
int await(int fd, short events) {
  pollfd watch{fd, events, 0};
  return ::poll(&watch, 1, -1) < 0 && errno == EINTR ? EINTR : 0;
}

class PosixFiles final : public HostFiles {
 public:
  PosixFiles(bool input_is_terminal, bool output_is_terminal, volatile sig_atomic_t* breaks)
      : input_is_terminal_(input_is_terminal), output_is_terminal_(output_is_terminal), breaks_(breaks) {}

  HandleNumbers numbering() const override { return HandleNumbers::host; }
  // Every descriptor is a handle, whoever opened it.
  std::optional<HostFile> inherited(Handle handle) override { return HostFile(handle); }

  NameCase name_case() const override { return NameCase::exact; }

  HostOpened open(const DosPath& parts, uint8_t access_code) override {
    const std::string path = host_path(parts.directories, parts.name);
    Opening opening = open_file(AT_FDCWD, path.c_str(), access_code);
    if (opening.condition != 0) return refused(opening.condition);
    return finish_open(std::move(opening.fd));
  }

  // The read-only attribute is a mode without write bits; the others have
  // no counterpart on the host.
  HostOpened make(const DosPath& parts, uint8_t attribute) override {
    const std::string path = host_path(parts.directories, parts.name);
    const mode_t mode = (attribute & 0x01) != 0 ? 0444 : 0666;
    Opening made = open_retrying(AT_FDCWD, path.c_str(), open_flags(access::read_write) | O_CREAT | O_EXCL, mode);
    if (made.condition != 0) return refused(made.condition);
    return finish_open(std::move(made.fd));
  }

  HostStatus list(const std::vector<std::string_view>& directories, NameSink& names) override {
    const std::string path = directories.empty() ? std::string(".") : host_path(directories, {});
    Opening listing = open_retrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing.condition != 0) return status_of(listing.condition);
    const std::unique_ptr<DIR, DirectoryCloser> dir(::fdopendir(listing.fd.get()));
    if (!dir) return status_of(errno);
    listing.fd.release();  // the listing's now, closed with it
    while (const dirent* entry = ::readdir(dir.get())) names.offer(entry->d_name);
    return {};
  }

  // A descriptor someone left non-blocking is waited for, as DOS waited
  // for its device.
  HostAnswer<size_t> read(HostFile file, std::span<uint8_t> into) override {
    const int fd = int(file);
    while (true) {
      const ssize_t got = ::read(fd, into.data(), into.size());
      if (got >= 0) return {{}, size_t(got)};
      const int condition = direction_checked(errno, fd, O_WRONLY);
      if (host::judge(condition, Operation::read).kind != Verdict::Kind::wait) return {status_of(condition), 0};
      if (await(fd, POLLIN) == EINTR) return {status_of(EINTR), 0};
    }
  }

  HostAnswer<size_t> write(HostFile file, std::span<const uint8_t> bytes) override {
    const int fd = int(file);
    while (true) {
      const ssize_t put = ::write(fd, bytes.data(), bytes.size());
      if (put >= 0) return {{}, size_t(put)};
      const int condition = direction_checked(errno, fd, O_RDONLY);
      if (host::judge(condition, Operation::write).kind != Verdict::Kind::wait) return {status_of(condition), 0};
      if (await(fd, POLLOUT) == EINTR) return {status_of(EINTR), 0};
    }
  }

  HostAnswer<uint64_t> seek(HostFile file, int64_t distance, uint8_t from) override {
    static_assert(SEEK_SET == seek_from::start && SEEK_CUR == seek_from::current && SEEK_END == seek_from::end,
                  "the host counts from where DOS does by the same numbers");
    const off_t position = ::lseek(int(file), off_t(distance), from);
    if (position < 0) return {status_of(errno), 0};
    return {{}, uint64_t(position)};
  }

  HostStatus cut(HostFile file) override {
    const int fd = int(file);
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(fd, position) != 0) return status_of(direction_checked(errno, fd, O_RDONLY));
    return {};
  }

  // The read-only attribute is a mode without write bits; the others have
  // no counterpart on the host. A mode the host keeps from the program is
  // no refusal of the create, whose file is cut already.
  HostStatus set_attributes(HostFile file, uint8_t attribute) override {
    struct stat st {};
    if ((attribute & 0x01) != 0 && status_retrying(int(file), st) == 0) ::fchmod(int(file), st.st_mode & 07555);
    return {};
  }

  HostStatus close(HostFile file) override {
    if (::close(int(file)) != 0) return status_of(errno);
    return {};
  }

  HostAnswer<HostKind> kind(HostFile file) override {
    struct stat st {};
    if (::fstat(int(file), &st) != 0) return {status_of(errno), {}};
    return {{}, kind_of(int(file), st)};
  }

  // The device and inode: a file's own, whichever of its names (hard links,
  // symbolic links followed) opened it.
  std::optional<HostIdentity> identity(HostFile file) override {
    struct stat st {};
    if (status_retrying(int(file), st) != 0) return std::nullopt;
    return HostIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  }

  bool take_break() override {
    if (breaks_ == nullptr || *breaks_ == 0) return false;
    *breaks_ = 0;
    return true;
  }

  // SIGINT is let in only during the wait, so that none comes between the
  // look at the record and the wait and is missed until the next byte.
  HostStatus await_input(HostFile file) override {
    if (breaks_ == nullptr) return {};
    const int fd = int(file);
    sigset_t interrupt;
    sigset_t before;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::sigprocmask(SIG_BLOCK, &interrupt, &before);
    int condition = 0;
    if (*breaks_ != 0) {
      condition = EINTR;
    } else if (fd < FD_SETSIZE) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      if (::pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &before) < 0 && errno == EINTR) condition = EINTR;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return status_of(condition);
  }

  host::Verdict judge(HostCondition condition, Operation operation) const override {
    return host::judge(int(condition), operation);
  }

 private:
  HostKind kind_of(int fd, const struct stat& st) {
    if (!is_device(st)) return HostKind::disk_file;
    if ((fd == standard_input && input_is_terminal_) || (fd == standard_output && output_is_terminal_))
      return HostKind::console;
    if (is_null_device(st)) return HostKind::null_device;
    return HostKind::device;
  }

  // What DOS checks of what it opened, told of the descriptor itself: a
  // directory, or a file without write bits, which stands for DOS's
  // read-only attribute (binding everyone, root included).
  HostOpened finish_open(Descriptor fd) {
    struct stat st {};
    if (const int condition = status_retrying(fd.get(), st)) return refused(condition);
    if (!S_ISREG(st.st_mode)) {
      // A device is used blocking, as DOS does: only the open was not.
      const int flags = ::fcntl(fd.get(), F_GETFL);
      if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    HostOpened opened{{}, 0, kind_of(fd.get(), st)};
    opened.directory = S_ISDIR(st.st_mode);
    opened.read_only = S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
    opened.file = HostFile(fd.release());
    return opened;
  }

  bool is_null_device(const struct stat& st) {
    if (!S_ISCHR(st.st_mode)) return false;
    if (!null_device_) {
      struct stat null {};
      null_device_ = ::stat("/dev/null", &null) == 0 ? null.st_rdev : dev_t(-1);
    }
    return st.st_rdev == *null_device_;
  }

  const bool input_is_terminal_;
  const bool output_is_terminal_;
  volatile sig_atomic_t* const breaks_;
  std::optional<dev_t> null_device_;
};

}  // namespace

std::unique_ptr<HostFiles> make_posix_files(bool input_is_terminal, bool output_is_terminal,
                                            volatile sig_atomic_t* breaks) {
  return std::make_unique<PosixFiles>(input_is_terminal, output_is_terminal, breaks);
}

std::unique_ptr<Dos> make_posix_dos(ConsoleDevice* console, volatile sig_atomic_t* breaks) {
  const bool input_is_terminal = console != nullptr && ::isatty(standard_input) == 1;
  const bool output_is_terminal = console != nullptr && ::isatty(standard_output) == 1;
  return std::make_unique<DosCore>(make_posix_files(input_is_terminal, output_is_terminal, breaks), console);
}

}  // namespace glimro::platform
