// For tests: a virtual X display (Xvfb) with real terminal emulators on it,
// typed into with xdotool, for what an emulated terminal cannot show: the
// bytes each real terminal sends for a key, how it rewraps its rows.
//
//   XSession x;                                   // fails the test if Xvfb cannot start
//   pid_t p = x.spawn({"xterm", "-e", program});
//   std::string window = x.window_of(p);          // empty: no window came
//   x.keys(window, {"Insert", "alt+Left"});
//
// Nothing here skips: a display or a terminal that cannot start is a failure.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace glimro::testing {

class XSession {
 public:
  XSession();
  ~XSession();  // every program spawned here is killed, then the display
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool started() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

  // Starts a program on the display, in a UTF-8 locale, with the variables
  // by which terminals tell of themselves removed from its environment
  // (each terminal sets its own for what it runs).
  pid_t spawn(const std::vector<std::string>& argv);
  // Runs a program on the display to its end (at most 20 seconds); its
  // standard output, and whether it ended with status 0.
  bool run(const std::vector<std::string>& argv, std::string* output = nullptr) const;
  // The visible window of a process spawned here, once it has one (within
  // 20 seconds); empty when none came.
  std::string window_of(pid_t pid) const;
  // The keys, as xdotool names them, typed into the window in turn.
  bool keys(const std::string& window, const std::vector<std::string>& keys) const;

 private:
  pid_t server_ = -1;
  std::string display_;
  std::vector<pid_t> spawned_;
};

// Waits until the condition holds or the time is up; answers whether it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace glimro::testing
