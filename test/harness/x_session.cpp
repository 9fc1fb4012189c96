/*
 * Runs X programs on a private Xvfb display and drives their windows with xdotool. The constructor
 * starts the server and waits for its display number; spawn() then leaves a program running until
 * the destructor kills it, while run() waits for a command and takes its output. Both go through
 * start() with an environment made for that display, and window_of() and keys() are built on
 * run().
 */
#include "harness/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace glimro::testing {

namespace {

using namespace std::chrono_literals;

// What terminals put in the environment of what they run; a test's own
// terminal must not speak for the one under test.
constexpr const char* kTerminalVariables[] = {
    "TERM",    "XTERM_VERSION", "MLTERM", "VTE_VERSION", "COLORTERM", "KITTY_WINDOW_ID", "ALACRITTY_WINDOW_ID",
    "WINDOWID"};

std::vector<std::string> environment_for(const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // DISPLAY and LC_ALL are added again below, so each appears once. WAYLAND_DISPLAY goes so that
    // it cannot lead a program to another display server.
    bool drop = name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "LC_ALL";
    for (const char* v : kTerminalVariables) drop = drop || name == v;
    if (!drop) env.push_back(entry);
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("LC_ALL=C.UTF-8");
  return env;
}

pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  // A process group of its own lets the destructor kill a spawned program together with its
  // descendants in that group.
  if (pid == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(out_fd >= 0 ? out_fd : null, 1);
    ::dup2(null, 2);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    // Checked after the condition, so the condition is tried at least once, and once more after
    // the last sleep.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

XSession::XSession() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // Xvfb is told to write its number to descriptor 3. If the pipe already has that number,
    // closing it here would lose it.
    if (fds[1] != 3) {
      ::dup2(fds[1], 3);
      ::close(fds[1]);
    }
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  server_ = pid;
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Reads up to the newline, so "99\n" gives ":99". If Xvfb could not be run, the closed pipe ends
  // the loop with number still empty.
  while (::poll(&p, 1, 15000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

XSession::~XSession() {
  for (pid_t pid : spawned_) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (server_ > 0) {
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }
}

pid_t XSession::spawn(const std::vector<std::string>& argv) {
  const pid_t pid = start(argv, environment_for(display_), -1);
  if (pid > 0) spawned_.push_back(pid);
  return pid;
}

bool XSession::run(const std::vector<std::string>& argv, std::string* output) const {
  // A command that overruns makes timeout exit with a nonzero status, so run() answers false.
  std::vector<std::string> timed = {"timeout", "20"};
  timed.insert(timed.end(), argv.begin(), argv.end());
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t pid = start(timed, environment_for(display_), fds[1]);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // The output is read to its end before waitpid, since a command that fills the pipe would
  // otherwise never exit.
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output) *output = out;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string XSession::window_of(pid_t pid) const {
  // The display is the test's alone: any window shown is the program's.
  if (::kill(pid, 0) != 0) return "";
  std::string out;
  // --sync waits for a window to appear, for at most the 20 seconds run() allows.
  if (!run({"xdotool", "search", "--sync", "--onlyvisible", "--class", "."}, &out)) return "";
  // The last one listed: a terminal's own window after any it made first.
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // "41\n57\n" has been trimmed to "41\n57", so this yields "57".
  const size_t nl = out.rfind('\n');
  return nl == std::string::npos ? out : out.substr(nl + 1);
}

bool XSession::keys(const std::string& window, const std::vector<std::string>& keys) const {
  // The key command names no window and types into the focused one, so nothing is sent when the
  // focus fails.
  if (!run({"xdotool", "windowfocus", "--sync", window})) return false;
  std::vector<std::string> argv = {"xdotool", "key", "--delay", "30"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return run(argv);
}

}  // namespace glimro::testing
