// Every command that README.md and the manual page show, run: the examples
// of what a run looks like on a terminal (through a pseudo-terminal into an
// emulated one, compared row by row with what the page shows), the install
// and set-up commands in a clean clone of the checkout, and, for those that
// need what only CI has (root, wine, a browser), a check that CI runs them
// as they stand. A command or an example that no case here knows fails, so
// that the documents cannot drift from the program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/game_fixtures.h"
#include "harness/program_runner.h"
#include "harness/vterm_harness.h"

namespace glimro::docs {
namespace {

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::TempDir;
using e2e::write_file;
using namespace std::chrono_literals;

const fs::path source = GLIMRO_SOURCE_DIR;
const fs::path binary = GLIMRO_BINARY;

// --- the examples and commands of the documents ----------------------------

struct Block {
  std::string file;     // README.md or doc/glimro.1
  int line = 0;         // where it starts, from 1
  std::string section;  // the heading it stands under
  std::vector<std::string> lines;

  bool transcript() const { return !lines.empty() && lines[0].rfind("$ ", 0) == 0; }
  std::string where() const { return file + ":" + std::to_string(line); }
  std::string text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string trimmed_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

size_t indent_of(const std::string& l) {
  return l.find_first_not_of(' ') == std::string::npos ? l.size() : l.find_first_not_of(' ');
}

// Indented code blocks: lines indented by four blanks or more after an empty
// line (seven inside a numbered list), empty lines within them kept.
std::vector<Block> markdown_blocks(const std::string& name) {
  std::vector<Block> blocks;
  const std::vector<std::string> lines = lines_of(read_file(source / name).value());
  std::string section;
  bool previous_empty = true;
  std::optional<Block> block;
  size_t indent = 0;
  auto finish = [&] {
    while (!block->lines.empty() && block->lines.back().empty()) block->lines.pop_back();
    blocks.push_back(*block);
    block.reset();
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string l = trimmed_right(lines[i]);
    const bool empty = l.empty();
    if (block && (empty || indent_of(l) >= indent)) {
      block->lines.push_back(empty ? "" : l.substr(indent));
      continue;
    }
    if (block) finish();
    if (!empty && indent_of(l) >= 4 && previous_empty) {
      indent = indent_of(l);
      block = Block{name, int(i + 1), section, {l.substr(indent)}};
    } else if (l.rfind("#", 0) == 0) {
      section = l.substr(l.find(' ') + 1);
    }
    previous_empty = empty;
  }
  if (block) finish();
  return blocks;
}

// What troff shows of an example's line.
std::string unescaped(const std::string& l) {
  std::string out;
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i] == '\\' && i + 1 < l.size()) {
      const char next = l[++i];
      out += next == 'e' ? '\\' : next;  // \- \  \e
    } else {
      out += l[i];
    }
  }
  return out;
}

// The manual's examples: the lines between .EX and .EE.
std::vector<Block> manual_blocks(const std::string& name) {
  std::vector<Block> blocks;
  const std::vector<std::string> lines = lines_of(read_file(source / name).value());
  std::string section;
  std::optional<Block> block;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind(".SH ", 0) == 0) section = l.substr(4);
    if (l == ".EX") {
      block = Block{name, int(i + 2), section, {}};
    } else if (l == ".EE" && block) {
      blocks.push_back(*block);
      block.reset();
    } else if (block) {
      block->lines.push_back(trimmed_right(unescaped(l)));
    }
  }
  return blocks;
}

std::vector<Block> all_blocks() {
  std::vector<Block> blocks = markdown_blocks("README.md");
  for (const Block& b : manual_blocks("doc/glimro.1")) blocks.push_back(b);
  return blocks;
}

// The folders the documents stand for "the game's directory".
bool placeholder_cd(const std::string& command) {
  for (const char* d : {"cd /path/to/the/game", "cd ~/games/keen1", "cd C:\\Games\\Keen"}) {
    if (command == d) return true;
  }
  return false;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ShellRun {
  int status = -1;
  std::string out;  // standard output and error
};

// A bash script run in `dir`, its output caught.
ShellRun shell(const std::string& script, const fs::path& dir, const std::string& environment = "") {
  TempDir capture;
  write_file(capture.path() / "script",
             "cd " + quoted(dir.string()) + " || exit 99\n" + environment + "\n" + script + "\n");
  const std::string command = "bash --norc --noprofile " + quoted((capture.path() / "script").string()) + " > " +
                              quoted((capture.path() / "out").string()) + " 2>&1 < /dev/null";
  ShellRun run;
  const int w = std::system(command.c_str());
  run.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  run.out = read_file(capture.path() / "out").value_or("");
  return run;
}

const std::string game = fixtures::game_bytes();
const std::string short_game = fixtures::game_bytes(fixtures::game_length - 1);

// --- the examples of a run, on a terminal -----------------------------------

// What an example needs in the game's folder and from the keyboard; the
// example it is for is the one whose text holds `marks`.
struct Scenario {
  const char* marks;
  std::map<std::string, std::string> files;
  std::map<std::string, mode_t> modes = {};
  std::string before = "";  // shell commands run first, out of sight
  // Each: wait until the screen shows the first, then type the second.
  std::vector<std::pair<std::string, std::string>> keys = {};
};

// Checksums of made-up downloads, only some of them downloaded.
const std::string checksums =
    "printf 'made up' > glimro-" GLIMRO_VERSION "-linux-x86_64.tar.gz; printf 'not here' > glimro-" GLIMRO_VERSION
    "-web.zip; sha256sum glimro-* > SHA256SUMS; rm glimro-" GLIMRO_VERSION "-web.zip";

// clang-format off
const Scenario scenarios[] = {
    // A row that starts with the prompt (the advice's "it?" is followed by
    // blanks too).
    {"? a, b", {{"KEEN1.EXE", short_game}}, {}, "", {{"\n? ", "a, b\r"}, {"Redo from start", "\"a, b\"\r"}}},
    {"*Break*", {{"KEEN1.EXE", short_game}}, {}, "", {{"\n? ", "never mind"}, {"? never mind", "\x03"}}},
    {"at address 1000:009B", {{"KEEN1.EXE", game}, {"PAT.TXT", "old"}}, {{"PAT.TXT", 0444}}},
    // A file size limit of 2,048 bytes: the fifth write-out of the tiles.
    {"Disk full in module", {{"KEEN1.EXE", game}}, {}, "ulimit -f 2"},
    {"not recognised", {{"KEEN1.EXE", short_game}}},
    {"< /dev/null", {{"KEEN1.EXE", short_game}}},
    {"od -c out.txt", {{"KEEN1.EXE", short_game}}},
    {"sha256sum -c", {}, {}, checksums},
    {"glimro --version", {}},
    {"wc -c TILES.TLI PAT.TXT", {{"KEEN1.EXE", game}}},
    {"exit status 0", {{"KEEN1.EXE", game}}},
};
// clang-format on

const Scenario* scenario_for(const Block& b) {
  for (const Scenario& s : scenarios) {
    if (b.text().find(s.marks) != std::string::npos) return &s;
  }
  return nullptr;
}

// Runs an example's commands in a shell on an emulated terminal of 80 by 25
// and compares the screen with the lines the example shows; adds the rows
// shown and the lines of a PAT.TXT written to `seen`.
void run_example(const Block& b, const Scenario& s, std::set<std::string>& seen) {
  SCOPED_TRACE(b.where());
  TempDir root;
  const fs::path dir = root.subdirectory("game");
  for (const auto& [name, bytes] : s.files) write_file(dir / name, bytes);
  for (const auto& [name, mode] : s.modes) ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
  std::string script = s.before.empty() ? "" : "{ " + s.before + "; } > /dev/null 2>&1\n";
  std::vector<std::string> shown;
  for (const std::string& l : b.lines) {
    if (l.rfind("$ ", 0) != 0) {
      shown.push_back(l);
    } else if (!placeholder_cd(l.substr(2))) {
      script += l.substr(2) + "\n";
    }
  }
  testing::PtyTerminal t(25, 80);
  const std::string path = binary.parent_path().string() + ":/usr/local/bin:/usr/bin:/bin";
  testing::Launch launch;
  launch.argv = {"/bin/bash", "--norc", "--noprofile", "-c", script};
  launch.host_program = true;
  launch.env = {{"PATH", path}, {"HOME", root.path().string()}, {"LC_ALL", "C"}};
  launch.directory = dir.string();
  t.start(launch);
  for (const auto& [wait, typed] : s.keys) {
    ASSERT_TRUE(t.wait_for_text(wait)) << t.screen();
    // Typed before the editor has the terminal in raw mode, keys would be
    // echoed by the terminal driver.
    ASSERT_TRUE(t.wait_until([&] { return (t.modes().c_lflag & ICANON) == 0; }));
    t.send(typed);
  }
  // The key wait drops the keys typed before and during its delay: a key
  // until one ends it.
  std::optional<testing::Exit> end;
  for (int tries = 0; tries < 200 && !(end = t.wait_exit(50ms)); ++tries) {
    if (t.screen().find("Hit any key to return to system") != std::string::npos) t.send("q");
  }
  ASSERT_TRUE(end.has_value()) << t.screen();
  EXPECT_TRUE(end->exited && end->code == 0) << "the shell's status " << end->code << "\n" << t.screen();
  for (int r = 1; r <= 25; ++r) {
    const std::string want = r <= int(shown.size()) ? shown[r - 1] : "";
    EXPECT_EQ(t.row(r), want) << "row " << r << " of\n" << t.screen();
    seen.insert(t.row(r));
  }
  for (const std::string& l : lines_of(read_file(dir / "PAT.TXT").value_or(""))) seen.insert(trimmed_right(l));
}

// Each example of a run, and the manual's displays of what a run shows (the
// advice, the report line, the script's lines) among what the runs showed.
TEST(DocExamples, EachShowsWhatARunShowsOnATerminal) {
  std::set<const Scenario*> used;
  std::set<std::string> seen;
  for (const Block& b : all_blocks()) {
    if (!b.transcript()) continue;
    const Scenario* s = scenario_for(b);
    if (s == nullptr) {
      ADD_FAILURE() << b.where() << ": an example no scenario of this test runs:\n" << b.text();
      continue;
    }
    used.insert(s);
    run_example(b, *s, seen);
  }
  for (const Scenario& s : scenarios) {
    EXPECT_TRUE(used.count(&s)) << "no example shows \"" << s.marks << "\" any more";
  }
  for (const Block& b : manual_blocks("doc/glimro.1")) {
    if (b.transcript()) continue;
    for (const std::string& l : b.lines) EXPECT_TRUE(seen.count(l)) << b.where() << ": no run showed \"" << l << "\"";
  }
}

// --- the commands that are not examples -----------------------------------

// The text of the scripts CI runs, each line trimmed.
std::vector<std::string> ci_lines() {
  std::vector<std::string> all;
  std::vector<fs::path> scripts = {source / "test.sh", source / ".ci" / "run"};
  for (const auto& entry : fs::directory_iterator(source / "ci")) scripts.push_back(entry.path());
  for (const fs::path& p : scripts) {
    for (std::string l : lines_of(read_file(p).value_or(""))) {
      l = trimmed_right(l);
      all.push_back(l.substr(std::min(indent_of(l), l.size())));
    }
  }
  return all;
}

bool ci_runs(const std::string& command) {
  for (const std::string& l : ci_lines()) {
    if (l == command || l.rfind(command + " ", 0) == 0) return true;
    // A configure or build preset that a workflow of the same name runs.
    for (const char* step : {"cmake --preset ", "cmake --build --preset "}) {
      if (command.rfind(step, 0) == 0 && l == "cmake --workflow --preset " + command.substr(std::strlen(step)))
        return true;
    }
  }
  return false;
}

std::vector<std::string> words_of(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Packages a command installs that test.sh installs too.
::testing::AssertionResult test_sh_installs(const std::string& command) {
  const std::string test_sh = read_file(source / "test.sh").value();
  for (const std::string& w : words_of(command)) {
    if (w.rfind("-", 0) == 0 || w == "apt-get" || w == "install") continue;
    if (test_sh.find(" " + w) == std::string::npos && test_sh.find(":" + w) == std::string::npos &&
        test_sh.find("(" + w) == std::string::npos)
      return ::testing::AssertionFailure() << "test.sh does not install " << w;
  }
  return ::testing::AssertionSuccess();
}

// The blocks that hold commands, split where && joins them, with the
// commands this test runs itself set aside by the caller.
struct Commands {
  std::vector<std::string> set_up;  // the Set-up section's, in a clean clone
  std::vector<std::string> from_source;
  std::vector<std::string> archive;  // unpacking and installing the Linux archive
  std::vector<std::string> serve;    // a static server for the page
  std::vector<std::string> pat_txt;  // the script's lines shown
  std::vector<std::string> tree;     // the layout of the checkout
  bool runs_glimro = false;
  std::vector<std::string> problems;  // commands no one runs as shown
};

Commands sorted_commands() {
  Commands c;
  for (const Block& b : markdown_blocks("README.md")) {
    if (b.transcript()) continue;
    if (b.section == "Where things are") {
      c.tree.insert(c.tree.end(), b.lines.begin(), b.lines.end());
      continue;
    }
    if (b.lines[0].rfind("#'Patch'", 0) == 0) {
      c.pat_txt = b.lines;
      continue;
    }
    for (const std::string& line : b.lines) {
      if (b.section == "Set-up") {
        c.set_up.push_back(line);
      } else if (line.rfind("cmake --preset release && cmake --build --preset release && ", 0) == 0) {
        c.from_source.push_back(line);
      } else if (line.rfind("tar ", 0) == 0 || line.rfind("install ", 0) == 0) {
        c.archive.push_back(line);
      } else if (line.rfind("python3 -m http.server ", 0) == 0) {
        c.serve.push_back(line);
      } else if (placeholder_cd(line)) {
      } else if (line == "glimro") {
        c.runs_glimro = true;
      } else {
        std::string rest = line;
        for (size_t at; !rest.empty(); rest = at == std::string::npos ? "" : rest.substr(at + 4)) {
          at = rest.find(" && ");
          std::string part = rest.substr(0, at);
          if (part.rfind("sudo ", 0) == 0) part = part.substr(5);
          const std::string where = b.where() + ": ";
          if (part.rfind("apt-get install ", 0) == 0) {
            if (const auto installs = test_sh_installs(part); !installs)
              c.problems.push_back(where + installs.message());
          } else if (part.rfind("apt install ./", 0) == 0) {
            // The package check installs the package it built this way.
            const bool checked =
                read_file(source / "ci" / "package.sh").value_or("").find("apt install ") != std::string::npos;
            if (part != "apt install ./glimro_" GLIMRO_VERSION "_amd64.deb" || !checked)
              c.problems.push_back(where + "a package that the package check does not install so: " + part);
          } else if (!ci_runs(part)) {
            c.problems.push_back(where + "a command that neither this test nor CI runs: " + part);
          }
        }
      }
    }
  }
  return c;
}

TEST(DocCommands, WhatCiRunsAndWhatThePagesShowHold) {
  const Commands c = sorted_commands();
  for (const std::string& problem : c.problems) ADD_FAILURE() << problem;
  EXPECT_TRUE(c.runs_glimro);
  // The layout: every path named exists.
  ASSERT_FALSE(c.tree.empty());
  for (const std::string& l : c.tree) {
    if (l.empty() || l[0] == ' ') continue;
    std::istringstream names(l.substr(0, l.find("  ")));
    for (std::string name; std::getline(names, name, ',');) {
      name.erase(0, name.find_first_not_of(' '));
      EXPECT_TRUE(fs::exists(source / name)) << name;
    }
  }
  // The script's lines, and the run the Use section shows: glimro alone in
  // the game's folder.
  TempDir root;
  write_file(root.path() / "KEEN1.EXE", game);
  const ShellRun run = shell(quoted(binary.string()), root.path());
  EXPECT_EQ(run.status, 0) << run.out;
  std::string script = "\r\n";
  for (const std::string& l : c.pat_txt) script += l + "\r\n";
  EXPECT_EQ(read_file(root.path() / "PAT.TXT"), script);
  EXPECT_EQ(read_file(root.path() / "TILES.TLI"), fixtures::tile_block_of(game));
}

// The Linux archive as the README describes it, made here from the built
// program (the release script makes the real one): unpacked and installed
// as the README says, for a user whose home is a temporary folder.
TEST(DocCommands, TheArchiveInstallsAsTheReadmeSays) {
  const Commands c = sorted_commands();
  ASSERT_FALSE(c.archive.empty());
  TempDir root;
  const std::string top = "glimro-" GLIMRO_VERSION "-linux-x86_64";
  const fs::path folder = root.subdirectory("made") / top;
  fs::create_directory(folder);
  fs::copy_file(binary, folder / "glimro");
  for (const char* f : {"README.md", "LICENSE", "CHANGELOG.md"}) fs::copy_file(source / f, folder / f);
  fs::copy_file(source / "doc" / "glimro.1", folder / "glimro.1");
  const fs::path downloads = root.subdirectory("downloads");
  const ShellRun packed =
      shell("tar -czf " + quoted((downloads / (top + ".tar.gz")).string()) + " " + top, folder.parent_path());
  ASSERT_EQ(packed.status, 0) << packed.out;
  const fs::path home = root.subdirectory("home");
  std::string script = "set -e\n";
  for (const std::string& l : c.archive) script += l + "\n";
  const ShellRun run = shell(script, downloads, "export HOME=" + quoted(home.string()));
  ASSERT_EQ(run.status, 0) << script << run.out;
  const ShellRun version = shell(quoted((home / ".local" / "bin" / "glimro").string()) + " --version", home);
  EXPECT_EQ(version.out, "glimro " GLIMRO_VERSION "\n");
  EXPECT_TRUE(fs::is_regular_file(home / ".local" / "share" / "man" / "man1" / "glimro.1"));
}

// The page's server: started as shown (on a free port instead of the one
// shown, which may be taken), it serves the folder's index.html.
TEST(DocCommands, ThePageIsServedAsShown) {
  const Commands c = sorted_commands();
  ASSERT_EQ(c.serve.size(), 1u);
  const std::string shown = c.serve[0];
  const std::string port_shown = shown.substr(shown.rfind(' ') + 1);
  // A port the system has just handed out and taken back.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(probe);
  const std::string port = std::to_string(ntohs(address.sin_port));
  TempDir root;
  const fs::path page = root.path() / "build" / "web" / "page";
  fs::create_directories(page);
  write_file(page / "index.html", "<title>the page</title>\n");
  const std::string command = shown.substr(0, shown.size() - port_shown.size()) + port;
  // Asked in the shell, which waits for the server to answer, then ends it.
  const std::string script = command +
                             " >/dev/null 2>&1 &\nserver=$!\nfor _ in $(seq 100); do\n"
                             "  if exec 3<>/dev/tcp/127.0.0.1/" +
                             port +
                             " 2>/dev/null; then break; fi\n"
                             "  sleep 0.1\ndone\n"
                             "printf 'GET /index.html HTTP/1.0\\r\\n\\r\\n' >&3\ncat <&3\nkill $server\n";
  const ShellRun run = shell(script, root.path());
  EXPECT_NE(run.out.find(" 200 "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("<title>the page</title>"), std::string::npos) << run.out;
}

// --- set-up in a clean clone ------------------------------------------------

// The Set-up section's first command, and the install from source, in a
// clone of this checkout with its uncommitted changes: the first builds
// and runs the program on the demonstration folder under build/ and leaves
// the checkout as it was; the second installs where DESTDIR points.
TEST(DocCommands, SetUpAndInstallFromSourceInACleanClone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the same build as in the optimised test run";
#endif
  const Commands c = sorted_commands();
  ASSERT_EQ(c.set_up.size(), 2u);
  EXPECT_EQ(c.set_up[1], "./test.sh");
  EXPECT_TRUE(ci_runs("./test.sh"));
  ASSERT_EQ(c.from_source.size(), 1u);

  TempDir root;
  const fs::path clone = root.path() / "clone";
  const ShellRun cloned = shell("git clone -q " + quoted(source.string()) + " " + quoted(clone.string()) +
                                    " && changes=\"$(git diff HEAD --binary)\" && if [ -n \"$changes\" ]; then" +
                                    " printf '%s\\n' \"$changes\" | git -C " + quoted(clone.string()) + " apply; fi",
                                source);
  ASSERT_EQ(cloned.status, 0) << cloned.out;
  const std::string status = "git status --porcelain --ignored";
  const ShellRun before = shell(status, clone);
  ASSERT_EQ(before.status, 0) << before.out;

  const std::string parallel = "export CMAKE_BUILD_PARALLEL_LEVEL=4";
  const ShellRun set_up = shell(c.set_up[0], clone, parallel);
  ASSERT_EQ(set_up.status, 0) << set_up.out;
  EXPECT_NE(set_up.out.find("glimro ran in build/release/demo on a made-up KEEN1.EXE"), std::string::npos)
      << set_up.out;
  const ShellRun after = shell(status, clone);
  EXPECT_EQ(after.out, before.out + "!! build/\n") << "the checkout changed";

  std::string install = c.from_source[0];
  const size_t sudo = install.find("sudo ");
  ASSERT_NE(sudo, std::string::npos);
  install.erase(sudo, 5);
  const fs::path staged = root.path() / "staged";
  const ShellRun installed = shell(install, clone, parallel + "; export DESTDIR=" + quoted(staged.string()));
  ASSERT_EQ(installed.status, 0) << installed.out;
  const ShellRun version = shell(quoted((staged / "usr/local/bin/glimro").string()) + " --version", root.path());
  EXPECT_EQ(version.out, "glimro " GLIMRO_VERSION "\n");
  EXPECT_TRUE(fs::is_regular_file(staged / "usr/local/share/man/man1/glimro.1"));
}

}  // namespace
}  // namespace glimro::docs
