// Test program: opens the terminal layer the way the host machine does and
// runs the commands given as arguments against it, one by one, writing what
// each answered to a report file (one line each), so that a test driving a
// pseudo-terminal can check the screen and the answers together.
//
//   screen_probe REPORT-FILE COMMAND...
//
// Commands (fields separated by one blank; TEXT is the rest of the argument,
// with \r \n \a \b \e \\ and \xNN escapes):
//   state                 video_state(): "state text=1 columns=80 rows=24 row=5 column=1"
//   mode                  set_text_mode()
//   cursor ROW COLUMN     set_cursor()
//   shape NAME            set_cursor_shape(): hidden, underline, half_block, startup
//   put ROW COLUMN ATTR TEXT   write_char() for each byte, from COLUMN on; ATTR in hex
//   scroll TOP BOTTOM     scroll_up()
//   tty TEXT              teletype() for each byte
//   keys N                read_key() N times: "key 1E61"
//   chars N               read_char() N times: "char 61"
//   waiting               key_waiting(): "waiting 0"
//   present               present(): what was drawn written out
//   until-key             key_waiting() until it answers true: "key-waiting"
//   await                 await_key() until a key is waiting; each change of
//                         the screen reported: "changed columns=100 rows=30"
//   discard               discard_typed_keys(): "discarded"
//   mark TEXT             "mark TEXT", a point the test can wait for
//
// The first report line is "open 1" or "open 0" (whether there was a
// terminal); the last, written after the terminal has been closed, "closed".

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/posix/terminal.h"

using glimro::platform::choose_console;
using glimro::platform::CursorShape;
using glimro::platform::HostConsole;
using glimro::platform::open_terminal;

namespace {

int g_report = -1;

void report(const std::string& line) {
  std::string l = line + "\n";
  if (::write(g_report, l.data(), l.size()) < 0) std::exit(3);
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'e':
        out += '\x1b';
        break;
      case 'x':
        out += static_cast<char>(std::strtoul(s.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// The next blank-separated field of rest, which loses it.
std::string field(std::string& rest) {
  const size_t blank = rest.find(' ');
  std::string f = rest.substr(0, blank);
  rest = blank == std::string::npos ? "" : rest.substr(blank + 1);
  return f;
}

int number(std::string& rest, int base = 10) {
  return static_cast<int>(std::strtol(field(rest).c_str(), nullptr, base));
}

void run(HostConsole& t, std::string command) {
  const std::string name = field(command);
  char buf[96];
  if (name == "state") {
    auto s = t.video_state();
    std::snprintf(buf, sizeof buf, "state text=%d columns=%u rows=%u row=%u column=%u", s.text_mode ? 1 : 0, s.columns,
                  s.rows, s.cursor_row, s.cursor_column);
    report(buf);
  } else if (name == "mode") {
    t.set_text_mode();
  } else if (name == "cursor") {
    const int row = number(command);
    t.set_cursor(static_cast<uint16_t>(row), static_cast<uint16_t>(number(command)));
  } else if (name == "shape") {
    const std::string s = field(command);
    t.set_cursor_shape(s == "hidden"       ? CursorShape::hidden
                       : s == "underline"  ? CursorShape::underline
                       : s == "half_block" ? CursorShape::half_block
                                           : CursorShape::startup);
  } else if (name == "put") {
    const int row = number(command);
    int column = number(command);
    const int attribute = number(command, 16);
    for (char c : unescape(command))
      t.write_char(static_cast<uint16_t>(row), static_cast<uint16_t>(column++), static_cast<uint8_t>(c),
                   static_cast<uint8_t>(attribute));
  } else if (name == "scroll") {
    const int top = number(command);
    t.scroll_up(static_cast<uint16_t>(top), static_cast<uint16_t>(number(command)));
  } else if (name == "tty") {
    for (char c : unescape(command)) t.teletype(static_cast<uint8_t>(c));
  } else if (name == "keys") {
    for (int n = number(command); n > 0; --n) {
      std::snprintf(buf, sizeof buf, "key %04X", t.read_key());
      report(buf);
    }
  } else if (name == "chars") {
    for (int n = number(command); n > 0; --n) {
      std::snprintf(buf, sizeof buf, "char %02X", t.read_char());
      report(buf);
    }
  } else if (name == "waiting") {
    report(t.key_waiting() ? "waiting 1" : "waiting 0");
  } else if (name == "present") {
    t.present();
  } else if (name == "until-key") {
    while (!t.key_waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    report("key-waiting");
  } else if (name == "await") {
    while (t.await_key()) {
      const auto s = t.video_state();
      std::snprintf(buf, sizeof buf, "changed columns=%u rows=%u", s.columns, s.rows);
      report(buf);
    }
  } else if (name == "discard") {
    t.discard_typed_keys();
    report("discarded");
  } else if (name == "mark") {
    report("mark " + command);
  } else {
    report("unknown " + name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_report = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (g_report < 0) return 2;
  {
    const auto choice = choose_console(::isatty(STDIN_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1);
    auto terminal = choice ? open_terminal(*choice) : nullptr;
    report(terminal ? "open 1" : "open 0");
    if (terminal) {
      for (int i = 2; i < argc; ++i) run(*terminal, argv[i]);
    }
  }
  report("closed");
  return 0;
}
