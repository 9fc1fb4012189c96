// Running the built program the way a user runs it: in a directory of its
// own, with standard input and output redirected to files or pipes, and
// looking afterwards at its exit status, its output bytes and every file it
// left. Also the real faults the runs meet: small and read-only filesystems
// (as root), resource limits, and another user's permissions.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/emulator.h"

extern char** environ;

namespace glimro::e2e {

namespace fs = std::filesystem;

// The user a permission case runs as when the tests run as root, who would
// pass every permission check.
inline constexpr uid_t unprivileged_id = 65534;

inline bool running_as_root() { return ::geteuid() == 0; }

// --- bytes ------------------------------------------------------------------

// A byte string made readable for a failure message.
inline std::string escaped(const std::string& bytes, size_t from, size_t count) {
  std::string out;
  for (size_t i = from; i < bytes.size() && i < from + count; ++i) {
    const auto ch = static_cast<unsigned char>(bytes[i]);
    if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\\') {
      out += "\\\\";
    } else if (ch < 0x20 || ch >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

// Equal bytes, or where and how they first differ (the whole strings when
// they are short, a window around the first difference when not).
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  auto result = ::testing::AssertionFailure();
  result << got.size() << " bytes where " << want.size() << " were expected, first difference at offset " << at << "\n";
  if (got.size() <= 200 && want.size() <= 200) {
    result << "  got:  \"" << escaped(got, 0, got.size()) << "\"\n  want: \"" << escaped(want, 0, want.size()) << "\"";
  } else {
    const size_t from = at < 16 ? 0 : at - 16;
    result << "  got  [" << from << "..]: \"" << escaped(got, from, 48) << "\"\n  want [" << from << "..]: \""
           << escaped(want, from, 48) << "\"";
  }
  return result;
}

// --- files ------------------------------------------------------------------

inline void write_file(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    done += size_t(put);
  }
  ::fchmod(fd, mode);
  ::close(fd);
}

inline std::optional<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == EACCES && ::chmod(path.c_str(), 0600) == 0) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a file of our own made unreadable
  }
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, size_t(got));
  ::close(fd);
  return bytes;
}

// What a directory holds, name by name: a regular file's bytes, or a
// description of anything else ("<directory>", "<fifo>", "<symlink to X>").
using Listing = std::map<std::string, std::string>;

inline const std::string directory_entry = "<directory>";
inline const std::string fifo_entry = "<fifo>";
inline std::string symlink_entry(const std::string& target) { return "<symlink to " + target + ">"; }

inline Listing list_directory(const fs::path& dir) {
  Listing listing;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      listing[name] = symlink_entry(fs::read_symlink(entry.path()).string());
    } else if (fs::is_directory(status)) {
      listing[name] = directory_entry;
    } else if (fs::is_fifo(status)) {
      listing[name] = fifo_entry;
    } else {
      listing[name] = read_file(entry.path()).value_or("<unreadable>");
    }
  }
  return listing;
}

// The same names with the same contents, or each difference.
inline ::testing::AssertionResult same_listing(const Listing& got, const Listing& want) {
  std::string differences;
  for (const auto& [name, bytes] : want) {
    const auto found = got.find(name);
    if (found == got.end()) {
      differences += "  missing: " + escaped(name, 0, name.size()) + "\n";
    } else if (auto same = same_bytes(found->second, bytes); !same) {
      differences += "  " + escaped(name, 0, name.size()) + ": " + same.message() + "\n";
    }
  }
  for (const auto& [name, bytes] : got) {
    if (want.count(name) == 0) {
      differences += "  unexpected: " + escaped(name, 0, name.size()) + " (" + std::to_string(bytes.size()) +
                     " bytes: \"" + escaped(bytes, 0, 40) + "\")\n";
    }
  }
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the directory differs:\n" << differences;
}

// A directory of its own below the system's temporary directory, removed
// with everything below it (mounts undone, permissions given back first).
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "glimro-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    path_ = pattern;
    // Another user must be able to reach the directories below.
    ::chmod(path_.c_str(), 0755);
  }
  ~TempDir() {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    std::error_code ignored;
    ::chmod(path_.c_str(), 0755);
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const fs::path& path() const { return path_; }

  // A new directory below, reachable by everyone.
  fs::path subdirectory(const std::string& name) const {
    const fs::path dir = path_ / name;
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0755);
    return dir;
  }

  // Mounts a tmpfs of `bytes` bytes on `dir`; empty when it could not be
  // mounted, with the reason.
  std::optional<std::string> mount_tmpfs(const fs::path& dir, size_t bytes) {
    if (!running_as_root()) return "mounting a filesystem needs root";
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      return "cannot mount a tmpfs: " + std::string(std::strerror(errno));
    mounts_.push_back(dir);
    return std::nullopt;
  }

  // Makes the filesystem mounted on `dir` read-only.
  static std::optional<std::string> remount_read_only(const fs::path& dir) {
    if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
      return "cannot remount read-only: " + std::string(std::strerror(errno));
    return std::nullopt;
  }

 private:
  fs::path path_;
  std::vector<fs::path> mounts_;
};

inline uint64_t free_bytes(const fs::path& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return 0;
  return uint64_t(st.f_bavail) * st.f_frsize;
}

// --- running the program ----------------------------------------------------

// Where standard input comes from.
enum class Input : uint8_t {
  file,         // a file holding the input bytes
  pipe,         // a pipe, the input bytes written and the pipe closed
  null_device,  // /dev/null
  closed,       // no standard input at all: descriptor 0 is not open
};

// A standard output that answers "try again": non-blocking, already full
// when the program starts, and drained only after a delay.
struct SlowReader {
  bool terminal = false;  // a pseudo-terminal; otherwise a pipe as small as the host allows
  std::chrono::milliseconds delay{300};
};

struct Launch {
  std::vector<std::string> arguments;  // after the program's name
  Input input = Input::null_device;
  std::string input_bytes;
  bool output_closed = false;             // descriptor 1 not open
  std::optional<SlowReader> slow_output;  // else standard output is a file
  std::optional<rlim_t> open_files;       // RLIMIT_NOFILE in the program
  std::optional<rlim_t> file_size;        // RLIMIT_FSIZE in the program
  bool unprivileged = false;              // as unprivileged_id when the tests run as root
};

struct Result {
  int status = -1;      // the exit status; 128 + the signal if one ended it
  std::string out;      // standard output (with a slow reader: what came after the filling)
  std::string err;      // standard error
  std::string problem;  // why the program could not be run, or why it was stopped
};

namespace detail {

// Written by the child when a step before the exec fails.
struct ChildError {
  int step;
  int error;
};

[[noreturn]] inline void child_fails(int report_fd, int step) {
  const ChildError e{step, errno};
  [[maybe_unused]] const ssize_t ignored = ::write(report_fd, &e, sizeof e);
  ::_exit(127);
}

// The descriptor moved above the standard ones, so that the child's dup2
// never meets itself (the test process may run without standard input).
inline int above_standard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

// A non-blocking output, filled until it takes no more byte, and the end
// it is read from.
struct FullOutput {
  int write_end = -1;
  int read_end = -1;
  size_t filling = 0;

  bool open(const SlowReader& how) {
    if (how.terminal) {
      if (::openpty(&read_end, &write_end, nullptr, nullptr, nullptr) != 0) return false;
      ::fcntl(read_end, F_SETFD, FD_CLOEXEC);
      ::fcntl(write_end, F_SETFD, FD_CLOEXEC);
    } else {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return false;
      read_end = ends[0];
      write_end = ends[1];
      ::fcntl(write_end, F_SETPIPE_SZ, 4096);
    }
    ::fcntl(write_end, F_SETFL, ::fcntl(write_end, F_GETFL) | O_NONBLOCK);
    ::fcntl(read_end, F_SETFL, ::fcntl(read_end, F_GETFL) | O_NONBLOCK);
    while (::write(write_end, ".", 1) == 1) ++filling;
    return errno == EAGAIN;
  }
  // Everything there now.
  void drain(std::string& into) const {
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(read_end, chunk, sizeof chunk)) > 0) into.append(chunk, size_t(got));
  }
};

}  // namespace detail

// Runs the program at `binary` in `dir`. Only what this sets up is open in
// the program: standard input, output (a file) and error (a file).
inline Result run_program(const char* binary, const fs::path& dir, const Launch& how,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  Result run;
  TempDir capture;
  const fs::path out_path = capture.path() / "stdout";
  const fs::path err_path = capture.path() / "stderr";
  const fs::path in_path = capture.path() / "stdin";

  // A reader that went away must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  int input_fd = -1;
  int pipe_write = -1;
  if (how.input == Input::file) {
    write_file(in_path, how.input_bytes);
    input_fd = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  } else if (how.input == Input::pipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      input_fd = ends[0];
      pipe_write = ends[1];
    }
  } else {
    input_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  input_fd = detail::above_standard(input_fd);
  detail::FullOutput slow;
  if (how.slow_output && !slow.open(*how.slow_output)) {
    run.problem = "cannot fill a non-blocking output: " + std::string(std::strerror(errno));
    return run;
  }
  const int out_fd =
      how.slow_output
          ? detail::above_standard(slow.write_end)
          : detail::above_standard(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  const int err_fd = detail::above_standard(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  // Opened here and run through the descriptor: an unprivileged child need
  // not be able to walk the build directory's path.
  const int exe_fd = detail::above_standard(::open(binary, O_RDONLY | O_CLOEXEC));
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) == 0) {
    report[0] = detail::above_standard(report[0]);
    report[1] = detail::above_standard(report[1]);
  }
  if (input_fd < 0 || out_fd < 0 || err_fd < 0 || exe_fd < 0 || report[0] < 0 || report[1] < 0) {
    run.problem = "cannot prepare the run: " + std::string(std::strerror(errno));
    for (int fd : {input_fd, pipe_write, out_fd, err_fd, exe_fd, report[0], report[1]})
      if (fd >= 0) ::close(fd);
    return run;
  }

  // A program of another machine runs under its emulator (the cross builds'
  // qemu-user), which is given the program by the descriptor, moved out of
  // the way of the ones the program opens.
  const bool emulated = *glimro::testing::kEmulator != '\0';
  constexpr int emulated_exe_fd = 900;
  std::vector<std::string> words{"glimro"};
  if (emulated)
    words = {glimro::testing::kEmulator, "-0", "glimro", "/proc/self/fd/" + std::to_string(emulated_exe_fd)};
  words.insert(words.end(), how.arguments.begin(), how.arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const bool drop_privileges = how.unprivileged && running_as_root();

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    if (::chdir(dir.c_str()) != 0) detail::child_fails(report[1], 1);
    if (::dup2(input_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) detail::child_fails(report[1], 2);
    if (how.input == Input::closed) ::close(0);
    if (how.output_closed) ::close(1);
    // Everything else goes at the exec, the descriptors of the test
    // process included.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) detail::child_fails(report[1], 3);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM}) ::sigaction(sig, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (how.file_size) {
      const rlimit l{*how.file_size, *how.file_size};
      if (::setrlimit(RLIMIT_FSIZE, &l) != 0) detail::child_fails(report[1], 4);
    }
    if (drop_privileges) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 || ::setuid(unprivileged_id) != 0)
        detail::child_fails(report[1], 5);
    }
    if (emulated && ::dup2(exe_fd, emulated_exe_fd) < 0) detail::child_fails(report[1], 8);
    if (how.open_files) {
      // Set last: the descriptors above it are still open until the exec.
      const rlimit l{*how.open_files, *how.open_files};
      if (::setrlimit(RLIMIT_NOFILE, &l) != 0) detail::child_fails(report[1], 6);
    }
    if (emulated) {
      ::execve(glimro::testing::kEmulator, argv.data(), environ);
    } else {
      ::fexecve(exe_fd, argv.data(), environ);
    }
    detail::child_fails(report[1], 7);
  }

  ::close(report[1]);
  ::close(input_fd);
  ::close(out_fd);
  ::close(err_fd);
  ::close(exe_fd);
  if (pid < 0) {
    run.problem = "fork: " + std::string(std::strerror(errno));
    ::close(report[0]);
    if (pipe_write >= 0) ::close(pipe_write);
    return run;
  }
  if (pipe_write >= 0) {
    // The inputs are far smaller than a pipe holds, so this never waits.
    size_t done = 0;
    while (done < how.input_bytes.size()) {
      const ssize_t put = ::write(pipe_write, how.input_bytes.data() + done, how.input_bytes.size() - done);
      if (put <= 0) break;
      done += size_t(put);
    }
    ::close(pipe_write);
  }

  int wait_status = 0;
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + limit;
  std::string slowly_read;
  while (true) {
    if (how.slow_output && std::chrono::steady_clock::now() >= started + how.slow_output->delay)
      slow.drain(slowly_read);
    const pid_t done = ::waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      run.problem = "waitpid: " + std::string(std::strerror(errno));
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wait_status, 0);
      run.problem = "the program did not end within the time limit and was killed";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  detail::ChildError child_error{};
  if (::read(report[0], &child_error, sizeof child_error) == ssize_t(sizeof child_error)) {
    run.problem = "the child failed at step " + std::to_string(child_error.step) +
                  " before running the program: " + std::strerror(child_error.error);
  }
  ::close(report[0]);
  if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) run.status = 128 + WTERMSIG(wait_status);
  run.out = read_file(out_path).value_or("");
  run.err = read_file(err_path).value_or("");
  if (how.slow_output) {
    slow.drain(slowly_read);
    ::close(slow.read_end);
    run.out = slowly_read.substr(std::min(slow.filling, slowly_read.size()));
  }
  return run;
}

}  // namespace glimro::e2e
