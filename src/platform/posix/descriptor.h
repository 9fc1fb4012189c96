// A descriptor the POSIX host opened for its own use, in a guard.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace glimro::platform {

// A descriptor opened for the host's own use; closed when it goes, unless
// released to whoever takes it on.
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

}  // namespace glimro::platform
