// The program and its terminal layer in real terminal emulators on a
// virtual X display, typed into as a user types: what an emulated terminal
// cannot show, the bytes each real terminal sends for a key and how a
// terminal that rewraps its rows moves what was drawn.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
// number pad's Enter (alacritty sends LF). 0: the terminal sends nothing
// for the key (it keeps it for itself), so it is not typed.
const std::vector<std::string> kKeys = {"Insert",   "Delete", "ctrl+End", "alt+Left",
                                        "alt+Home", "alt+d",  "alt+1",    "KP_Enter"};
const struct {
  const char* terminal;
  std::vector<unsigned> codes;  // one a key of kKeys
} kDecoded[] = {
    // Ins     Del     C-End   A-Left  A-Home  A-d     A-1     pad Enter
    {"xterm", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0x2000, 0x7800, 0xE00D}},
    {"urxvt", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0x2000, 0x7800, 0xE00D}},
    // st drops Alt from Home; its pad Enter is CR
    {"st", {0x5200, 0x5300, 0x7500, 0x9B00, 0x4700, 0x2000, 0x7800, 0x1C0D}},
    {"mlterm", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0x2000, 0x7800, 0x1C0D}},
    // Alt with a letter or a digit opens the terminal's menus and tabs
    {"xfce4-terminal", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0, 0, 0xE00D}},
    {"kitty", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0x2000, 0x7800, 0x1C0D}},
    {"alacritty", {0x5200, 0x5300, 0x7500, 0x9B00, 0x9700, 0x2000, 0x7800, 0xE00D}},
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

}  // namespace
}  // namespace glimro::testing
