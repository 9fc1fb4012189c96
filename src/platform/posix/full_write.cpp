/*
 * Repeats write() until every byte is out, waiting in poll() while a non-blocking descriptor is
 * full; giving up returns nothing to the caller.
 */
#include "platform/posix/full_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace glimro::platform {

void write_fully(int fd, const void* bytes, size_t count, Patience patience) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t w = ::write(fd, p, count);
    if (w > 0) {
      p += w;
      count -= static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{fd, POLLOUT, 0};
      // The 1000 ms bound one wait, not the call: progress or an EINTR starts them afresh.
      const int ready = ::poll(&pfd, 1, patience == Patience::a_second ? 1000 : -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
    } else {
      return;  // the descriptor is gone; nothing is left to show it to
    }
  }
}

}  // namespace glimro::platform
