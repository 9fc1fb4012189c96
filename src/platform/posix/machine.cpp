// The POSIX host as a machine: DOS over its files, the terminal (when a
// standard handle is one) as the screen and keyboard, and what the host
// must be told so that a DOS program runs on it undisturbed.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/posix/files.h"
#include "platform/posix/terminal.h"

namespace glimro::platform {
namespace {

void sleep_for(uint32_t microseconds) {
  timespec left{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The BIOS of a PC with no screen to show: standard input and output are
// both redirected, so the console never asks for a key.
class NoScreen final : public Bios {
 public:
  VideoState video_state() override { return {}; }  // 80 by 25, cursor at 1,1
  void set_text_mode() override {}
  void set_cursor(uint16_t, uint16_t) override {}
  void set_cursor_shape(CursorShape) override {}
  void write_char(uint16_t, uint16_t, uint8_t, uint8_t) override {}
  void scroll_up(uint16_t, uint16_t) override {}
  bool key_waiting() override { return false; }
  KeyCode read_key() override { return 0x1C0D; }  // Enter
  void wait(uint32_t microseconds) override { sleep_for(microseconds); }
};

// The signals a DOS program never meets: SIGPIPE (a pipe whose reader has
// gone takes no more bytes, like a full disk) and SIGXFSZ (the file size
// limit, met as a short write). Ignored for the machine's life.
class QuietSignals {
 public:
  QuietSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &pipe_);
    ::sigaction(SIGXFSZ, &ignore, &file_size_);
  }
  ~QuietSignals() {
    ::sigaction(SIGPIPE, &pipe_, nullptr);
    ::sigaction(SIGXFSZ, &file_size_, nullptr);
  }
  QuietSignals(const QuietSignals&) = delete;
  QuietSignals& operator=(const QuietSignals&) = delete;

 private:
  struct sigaction pipe_ {};
  struct sigaction file_size_ {};
};

// DOS starts every program with its standard handles open. A descriptor 0, 1
// or 2 that the host left closed would otherwise go to the first file opened,
// and the console would read the game as keys or write into it: each closed
// one is opened on /dev/null, the host's NUL.
struct StandardHandles {
  StandardHandles() {
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
};

class HostMachine final : public Machine {
 public:
  HostMachine()
      : terminal_(Terminal::open_if_any(::isatty(standard_input) == 1, ::isatty(standard_output) == 1)),
        dos_(make_posix_dos(terminal_.get())) {}

  Dos& dos() override { return *dos_; }
  Bios& bios() override {
    if (terminal_) return *terminal_;
    return no_screen_;
  }

 private:
  // Destroyed in reverse: DOS, then the terminal (its modes restored), then
  // the signal dispositions.
  StandardHandles standard_handles_;
  QuietSignals signals_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<Dos> dos_;
  NoScreen no_screen_;
};

}  // namespace

std::unique_ptr<Machine> open_host_machine() { return std::make_unique<HostMachine>(); }

}  // namespace glimro::platform
