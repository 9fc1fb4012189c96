// The program and its terminal layer in real terminal emulators on a
// virtual X display, typed into as a user types: what an emulated terminal
// cannot show, the bytes each real terminal sends for a key and how a
// terminal that rewraps its rows moves what was drawn.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/x_session.h"

namespace glimro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/glimro-x-XXXXXX";
    path_ = ::mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct TerminalCase {
  const char* name;
  std::vector<std::string> run;  // what runs a program in it: the program's arguments follow
};

// The seven terminals, each 80 x 25.
const std::vector<TerminalCase> kTerminals = {
    {"xterm", {"xterm", "-geometry", "80x25", "-e"}},
    {"urxvt", {"urxvt", "-geometry", "80x25", "-e"}},
    {"st", {"st", "-g", "80x25", "-e"}},
    {"mlterm", {"mlterm", "-g", "80x25", "-e"}},
    {"xfce4-terminal", {"xfce4-terminal", "--disable-server", "--geometry", "80x25", "-x"}},
    {"kitty",
     {"kitty", "-o", "initial_window_width=80c", "-o", "initial_window_height=25c", "-o", "remember_window_size=no"}},
    {"alacritty", {"alacritty", "-o", "window.dimensions.columns=80", "-o", "window.dimensions.lines=25", "-e"}},
};

void PrintTo(const TerminalCase& t, std::ostream* os) { *os << t.name; }

std::vector<std::string> in_terminal(const TerminalCase& t, const std::vector<std::string>& program) {
  std::vector<std::string> argv = t.run;
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

// The keys the faults were in, as each terminal sends them while the
// program runs, decoded: Ins, Del and Ctrl-End (st's are dead outside
// keypad transmit mode), Alt with a key that sends a sequence (urxvt and
// mlterm send ESC and the key's own), Alt with a letter and a top-row key
// (xterm and mlterm set the eighth bit unless asked for ESC), and the
// number pad's Enter (alacritty sends LF), Shift with a function key
// (urxvt's are the VT220's F13 to F20). 0: the terminal sends nothing
// for the key (it keeps it for itself), so it is not typed.
const std::vector<std::string> kKeys = {"Insert", "Delete", "ctrl+End", "alt+Left", "alt+Home",
                                        "alt+d",  "alt+1",  "KP_Enter", "shift+F3"};
const struct {
  const char* terminal;
  std::vector<unsigned> codes;  // one a key of kKeys
} kDecoded[] = {
    // Ins     Del     C-End   A-Left  A-Home  A-d     A-1     pad Enter  S-F3
    {"xterm", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0x2000, 0x7800, 0xE00D, 0x5600}},
    {"urxvt", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0x2000, 0x7800, 0xE00D, 0x5600}},
    // st drops Alt from Home; its pad Enter is CR
    {"st", {0x5200, 0x5300, 0x7500, 0x9B00, 0x4700, 0x2000, 0x7800, 0x1C0D, 0x5600}},
    // mlterm keeps Shift with F1 to F6 for itself
    {"mlterm", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0x2000, 0x7800, 0x1C0D, 0}},
    // Alt with a letter or a digit opens the terminal's menus and tabs
    {"xfce4-terminal", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0, 0, 0xE00D, 0x5600}},
    {"kitty", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0x2000, 0x7800, 0x1C0D, 0x5600}},
    {"alacritty", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0x2000, 0x7800, 0xE00D, 0x5600}},
};

class RealTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(RealTerminal, SendsTheKeysTheProgramDecodes) {
  const TerminalCase& t = GetParam();
  const auto* row = &kDecoded[0];
  for (const auto& d : kDecoded) {
    if (t.name == std::string(d.terminal)) row = &d;
  }
  ASSERT_EQ(std::string(row->terminal), t.name);
  std::vector<std::string> typed;
  std::vector<unsigned> expected;
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (row->codes[i] == 0) continue;
    typed.push_back(kKeys[i]);
    expected.push_back(row->codes[i]);
  }
  typed.push_back("a");  // the last, so that a key that sent two is seen
  expected.push_back(0x1E61);

  XSession x;
  ASSERT_TRUE(x.started()) << "Xvfb did not start";
  TempDir dir;
  const fs::path report = dir.path() / "report";
  const pid_t pid = x.spawn(
      in_terminal(t, {GLIMRO_SCREEN_PROBE, report.string(), "state", "keys " + std::to_string(expected.size())}));
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] { return read_file(report).find("state") != std::string::npos; }, 20s))
      << t.name << " did not start the program";
  const std::string window = x.window_of(pid);
  ASSERT_FALSE(window.empty()) << t.name << " showed no window";
  ASSERT_TRUE(x.keys(window, typed));
  ASSERT_TRUE(eventually([&] { return read_file(report).find("closed") != std::string::npos; }, 10s))
      << "keys read:\n"
      << read_file(report);
  std::string want;
  for (unsigned code : expected) {
    char line[16];
    std::snprintf(line, sizeof line, "key %04X\n", code);
    want += line;
  }
  const std::string got = read_file(report);
  const size_t first = got.find("key ");
  ASSERT_NE(first, std::string::npos) << got;
  EXPECT_EQ(got.substr(first, got.find("closed") - first), want);
}

INSTANTIATE_TEST_SUITE_P(Seven, RealTerminal, ::testing::ValuesIn(kTerminals),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// kitty, run with its remote control on, shows what its screen holds.
class Kitty {
 public:
  Kitty(XSession& x, const fs::path& dir, const std::vector<std::string>& program)
      : x_(x), socket_("unix:" + (dir / "kitty.socket").string()) {
    std::vector<std::string> argv = {"kitty",
                                     "-o",
                                     "allow_remote_control=yes",
                                     "--listen-on",
                                     socket_,
                                     "-o",
                                     "initial_window_width=80c",
                                     "-o",
                                     "initial_window_height=25c",
                                     "-o",
                                     "remember_window_size=no",
                                     "--directory",
                                     dir.string()};
    argv.insert(argv.end(), program.begin(), program.end());
    pid_ = x_.spawn(argv);
  }
  pid_t pid() const { return pid_; }

  // The screen's rows, trailing blanks dropped (empty if kitty cannot say).
  std::vector<std::string> rows() const {
    std::string text;
    if (!x_.run({"kitty", "@", "--to", socket_, "get-text", "--add-wrap-markers"}, &text)) return {};
    // Rows end in CR LF, or, where the line wraps on, in CR alone.
    std::vector<std::string> rows(1);
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      if (c == '\n' || c == '\r') {
        rows.emplace_back();
      } else {
        rows.back() += c;
      }
    }
    if (!text.empty() && (text.back() == '\n')) rows.pop_back();
    for (std::string& r : rows) r.erase(r.find_last_not_of(' ') + 1);
    return rows;
  }
  std::string screen() const {
    std::string s;
    for (const std::string& r : rows()) s += r + "|\n";
    return s;
  }
  bool resize(int columns, int rows) const {
    return x_.run({"kitty", "@", "--to", socket_, "resize-os-window", "--width", std::to_string(columns), "--height",
                   std::to_string(rows), "--unit", "cells"});
  }

 private:
  XSession& x_;
  std::string socket_;
  pid_t pid_ = -1;
};

std::string key_line(int columns) {
  std::string line;
  for (int k = 1; k <= std::min(10, columns / 8); ++k) {
    line.resize(static_cast<size_t>(k - 1) * 8, ' ');
    line += std::to_string(k);
  }
  return line;
}

// The prompt and the line once, as the width lays them out, and nothing else
// of the program's but the function-key line on the last row, if shown.
::testing::AssertionResult shows_line_once(const std::vector<std::string>& rows, int columns, int last_row,
                                           const std::string& text, bool key_line_shown) {
  std::string on_screen;
  int prompts = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].rfind("? ", 0) == 0) ++prompts;
    if (static_cast<int>(r) + 1 == last_row) continue;
    if (rows[r].find("1       2") != std::string::npos)
      return ::testing::AssertionFailure() << "key line on row " << r + 1;
    if (rows[r].find("xx") != std::string::npos) on_screen += rows[r];
  }
  if (prompts != 1) return ::testing::AssertionFailure() << prompts << " prompts";
  if (static_cast<int>(rows.size()) < last_row || rows[last_row - 1] != (key_line_shown ? key_line(columns) : ""))
    return ::testing::AssertionFailure() << "row " << last_row << " is not as it should be";
  if (on_screen != "? " + text) return ::testing::AssertionFailure() << "the line shows as " << on_screen;
  // Each row of it full but the last.
  for (size_t r = 0; r < rows.size(); ++r) {
    const bool part = rows[r].find("xx") != std::string::npos;
    const bool last = r + 1 == rows.size() || rows[r + 1].find("xx") == std::string::npos;
    if (part && !last && static_cast<int>(rows[r].size()) != columns)
      return ::testing::AssertionFailure() << "row " << r + 1 << " is not full";
  }
  return ::testing::AssertionSuccess();
}

// kitty rewraps its rows when its width changes: after a resize the program
// finds the cursor where the rewrap took it and draws the line once, from
// there, with nothing of the old layout left.
// The height stays, and the function-key line is off: where the rewrapped
// rows no longer fit, kitty moves some of them into its scrollback but tells
// a cursor that does not stand where its rows went, and a taller window
// brings back whichever rows it likes.
TEST(RewrappingTerminal, AResizeLeavesOneCopyOfTheLine) {
  XSession x;
  ASSERT_TRUE(x.started()) << "Xvfb did not start";
  TempDir dir;
  std::ofstream(dir.path() / "KEEN1.EXE") << "not the game";
  Kitty kitty(x, dir.path(), {GLIMRO_BINARY});
  ASSERT_TRUE(eventually(
      [&] {
        const auto r = kitty.rows();
        return r.size() >= 3 && r[2] == "?";
      },
      20s))
      << "kitty did not start the program: " << kitty.screen();
  const std::string window = x.window_of(kitty.pid());
  ASSERT_FALSE(window.empty());
  const std::string text(100, 'x');
  ASSERT_TRUE(x.keys(window, std::vector<std::string>(text.size(), "x")));
  ASSERT_TRUE(eventually([&] { return shows_line_once(kitty.rows(), 80, 25, text, false); }, 10s)) << kitty.screen();

  const struct { int columns, rows; } sizes[] = {{40, 25}, {80, 25}, {60, 25}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    ASSERT_TRUE(kitty.resize(size.columns, size.rows));
    const auto once = [&] { return shows_line_once(kitty.rows(), size.columns, size.rows, text, false); };
    EXPECT_TRUE(eventually(once, 10s)) << once().message() << "\n" << kitty.screen();
  }
  ASSERT_TRUE(x.keys(window, {"Return"}));
  EXPECT_TRUE(eventually([&] { return kitty.rows().empty(); }, 10s)) << "kitty closes when the program ends";
}

// A stop and fg in a real shell: the shell writes its lines where the
// program left the cursor, and once continued the program asks where the
// cursor is and draws the prompt and the line there, below the shell's.
TEST(RealShell, AStopAndFgDrawTheLineBelowTheShellsLines) {
  XSession x;
  ASSERT_TRUE(x.started()) << "Xvfb did not start";
  TempDir dir;
  std::ofstream(dir.path() / "KEEN1.EXE") << "not the game";
  {
    std::ofstream run(dir.path() / "run");
    run << "#!/bin/sh\necho $$ > pid\nexec " << GLIMRO_BINARY << "\n";
  }
  fs::permissions(dir.path() / "run", fs::perms::owner_all);
  Kitty kitty(x, dir.path(), {"env", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"});
  ASSERT_TRUE(eventually(
      [&] {
        const auto r = kitty.rows();
        return !r.empty() && r[0] == "$";
      },
      20s))
      << "kitty did not start the shell: " << kitty.screen();
  const std::string window = x.window_of(kitty.pid());
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(x.keys(window, {"period", "slash", "r", "u", "n", "Return"}));
  ASSERT_TRUE(eventually([&] { return kitty.rows().size() > 3 && kitty.rows()[3] == "?"; }, 10s)) << kitty.screen();
  ASSERT_TRUE(x.keys(window, {"a", "b", "c"}));
  ASSERT_TRUE(eventually([&] { return kitty.rows()[3] == "? abc"; }, 10s)) << kitty.screen();
  pid_t pid = 0;
  std::ifstream(dir.path() / "pid") >> pid;
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTSTP);
  ASSERT_TRUE(eventually([&] { return kitty.screen().find("Stopped") != std::string::npos; }, 10s)) << kitty.screen();
  ASSERT_TRUE(x.keys(window, {"f", "g", "Return"}));
  // The shell's lines: "", "[1]+  Stopped ...", "$ fg", "./run"; then the prompt
  // again, with the line and the cursor after it.
  auto redrawn = [&] {
    const auto r = kitty.rows();
    for (size_t i = 4; i < r.size(); ++i) {
      if (r[i] == "? abc") return i > 0 && r[i - 1] == "./run" && r[i - 2] == "$ fg";
    }
    return false;
  };
  ASSERT_TRUE(eventually(redrawn, 10s)) << kitty.screen();
  EXPECT_EQ(kitty.rows()[3], "? abc") << "what was drawn before the stop stays";
  // bash begins its notice with a line end of its own.
  EXPECT_NE(kitty.rows()[5].find("Stopped"), std::string::npos)
      << "the shell's lines right below it: " << kitty.screen();
  ASSERT_TRUE(x.keys(window, {"d", "Return"}));
  EXPECT_TRUE(eventually([&] { return kitty.screen().find("? abcd|\n$") != std::string::npos; }, 10s))
      << "typed once, on the line drawn again, and the shell after it: " << kitty.screen();
  ASSERT_TRUE(x.keys(window, {"e", "x", "i", "t", "Return"}));
}

}  // namespace
}  // namespace glimro::testing
