// The built glimro.exe, run as a Windows program: in a temporary game
// directory, its standard handles on files, pipes and NUL, the files it
// leaves and the bytes it writes compared exactly.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "generator/command_line.h"
#include "harness/game_fixtures.h"

namespace {

namespace fs = std::filesystem;

using glimro::fixtures::game_bytes;
using glimro::fixtures::game_length;
using glimro::fixtures::patch_script;
using glimro::fixtures::tile_block_of;

const std::string advice =
    "I canot recognize this executable!\r\n"
    "Possibly you need to PK decompress it?\r\n";

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files compared byte for byte; a difference is shown by where it starts,
// not by printing kilobytes of binary.
::testing::AssertionResult same_bytes(const std::optional<std::string>& actual, const std::string& expected) {
  if (!actual) return ::testing::AssertionFailure() << "no such file";
  if (*actual == expected) return ::testing::AssertionSuccess();
  const auto differ = std::mismatch(actual->begin(), actual->end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure() << actual->size() << " bytes where " << expected.size()
                                       << " were expected; the first difference at offset "
                                       << (differ.first - actual->begin());
}

// The report line of a failure with the address masked: the address is a
// number of the call site, not part of what these tests check.
std::string report(const std::string& text) { return glimro::fixtures::report_at(text, "####:####"); }

std::string mask_address(std::string out) {
  const std::string marker = " at address ";
  for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
    const size_t start = at + marker.size();
    if (start + 9 > out.size()) break;
    bool hex = out[start + 4] == ':';
    for (size_t i : {0, 1, 2, 3, 5, 6, 7, 8})
      hex = hex && std::isxdigit(uint8_t(out[start + i])) != 0 && !std::islower(uint8_t(out[start + i]));
    if (hex) out.replace(start, 9, "####:####");
  }
  return out;
}

HANDLE inheritable(HANDLE h) {
  ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

// Where a child's standard input comes from.
struct Input {
  enum class Kind { file, pipe, nul };
  Kind kind = Kind::nul;
  std::string bytes;
  static Input file(std::string b) { return {Kind::file, std::move(b)}; }
  static Input pipe(std::string b) { return {Kind::pipe, std::move(b)}; }
  static Input nul() { return {Kind::nul, {}}; }
};

enum class Output { file, pipe };

struct Result {
  DWORD status = 0;
  std::string out;
};

class GlimroExe : public ::testing::Test {
 public:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    static int counter = 0;
    base_ = fs::path(temp) /
            (L"glimro-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    game_ = base_ / L"game dir";  // a blank in the host path changes nothing
    fs::create_directories(game_);
    fs::create_directories(base_ / L"streams");
  }

  void TearDown() override {
    for (HANDLE h : held_) ::CloseHandle(h);
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  fs::path in_game(const wchar_t* name) const { return game_ / name; }

  // Opens a file of the game directory as another program holding it
  // without sharing would, for the rest of the test.
  void hold(const wchar_t* name) {
    const HANDLE h = ::CreateFileW(in_game(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    held_.push_back(h);
  }

  Result run(const Input& input, Output output = Output::file, const std::wstring& arguments = L"") {
    Result result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in = INVALID_HANDLE_VALUE;
    switch (input.kind) {
      case Input::Kind::nul:
        in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                           nullptr);
        break;
      case Input::Kind::file: {
        const fs::path path = base_ / L"streams" / L"stdin";
        write_file(path, input.bytes);
        in = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
        break;
      }
      case Input::Kind::pipe: {
        // The bytes wait in the pipe, whose writer has gone by the time the
        // program reads: it meets the end of the pipe after them.
        HANDLE writer = nullptr;
        EXPECT_TRUE(::CreatePipe(&in, &writer, nullptr, 1 << 16));
        DWORD put = 0;
        EXPECT_TRUE(input.bytes.empty() ||
                    ::WriteFile(writer, input.bytes.data(), DWORD(input.bytes.size()), &put, nullptr));
        ::CloseHandle(writer);
        inheritable(in);
        break;
      }
    }
    EXPECT_NE(in, INVALID_HANDLE_VALUE);

    HANDLE out = INVALID_HANDLE_VALUE;
    HANDLE out_reader = nullptr;
    const fs::path out_path = base_ / L"streams" / L"stdout";
    if (output == Output::file) {
      out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    } else {
      EXPECT_TRUE(::CreatePipe(&out_reader, &out, nullptr, 1 << 16));
      inheritable(out);
    }
    HANDLE err =
        ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring command = L"\"" + fs::path(GLIMRO_BINARY).wstring() + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    PROCESS_INFORMATION process{};
    // No console: every standard handle is redirected, as in a batch job.
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                          game_.c_str(), &startup, &process);
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(err);
    EXPECT_TRUE(started) << "CreateProcessW: " << ::GetLastError();
    if (!started) {
      if (out_reader != nullptr) ::CloseHandle(out_reader);
      return result;
    }
    if (out_reader != nullptr) {
      char buffer[4096];
      DWORD got = 0;
      while (::ReadFile(out_reader, buffer, sizeof buffer, &got, nullptr) && got > 0) result.out.append(buffer, got);
      ::CloseHandle(out_reader);
    }
    if (::WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.hProcess, 99);
      ADD_FAILURE() << "glimro.exe did not end";
    }
    ::GetExitCodeProcess(process.hProcess, &result.status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    if (output == Output::file) result.out = read_file(out_path).value_or("");
    result.out = mask_address(result.out);
    return result;
  }

  // The files of the game directory by name, as Windows lists them.
  std::vector<std::wstring> listing() const {
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(game_)) names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
  }

  void expect_work_done(const std::string& game) {
    EXPECT_TRUE(same_bytes(read_file(in_game(L"TILES.TLI")), tile_block_of(game)));
    EXPECT_EQ(read_file(in_game(L"PAT.TXT")), patch_script);
    EXPECT_TRUE(same_bytes(read_file(in_game(L"KEEN1.EXE")), game));  // only read
  }

  fs::path base_;
  fs::path game_;
  std::vector<HANDLE> held_;
};

// The work path: both files exactly, nothing on the console, status 0,
// whatever the standard handles are and whatever stands on the command line.
TEST_F(GlimroExe, WorkPathWritesTheTileBlockAndTheScript) {
  struct Case {
    const char* name;
    Input input;
    Output output;
    const wchar_t* arguments;
  } cases[] = {
      {"stdin NUL, stdout a file", Input::nul(), Output::file, L""},
      {"stdin an empty file, stdout a pipe", Input::file(""), Output::pipe, L""},
      {"stdin a pipe, arguments", Input::pipe("\r"), Output::file, L"/? KEEN1.EXE extra"},
  };
  const std::string game = game_bytes(game_length);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(in_game(L"KEEN1.EXE"), game);
    // Older and longer files of the same names are replaced.
    write_file(in_game(L"TILES.TLI"), std::string(20000, 'x'));
    write_file(in_game(L"PAT.TXT"), std::string(300, 'y'));
    const Result r = run(c.input, c.output, c.arguments);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.out, "");
    expect_work_done(game);
  }
}

// Windows matches names without regard to case, as DOS did: a lower-case
// game is the game, and old lower-case outputs are replaced, not joined.
TEST_F(GlimroExe, NamesOfAnyCaseAreTheSameFiles) {
  const std::string game = game_bytes(game_length);
  write_file(in_game(L"keen1.exe"), game);
  write_file(in_game(L"tiles.tli"), "old");
  const Result r = run(Input::nul());
  EXPECT_EQ(r.status, 0u);
  EXPECT_TRUE(same_bytes(read_file(in_game(L"tiles.tli")), tile_block_of(game)));
  EXPECT_EQ(read_file(in_game(L"PAT.TXT")), patch_script);
  EXPECT_EQ(listing(), (std::vector<std::wstring>{L"PAT.TXT", L"keen1.exe", L"tiles.tli"}));
}

// A game DOS marked read-only is opened for reading after two refusals and
// copied as usual.
TEST_F(GlimroExe, ReadOnlyGameIsStillCopied) {
  const std::string game = game_bytes(game_length);
  write_file(in_game(L"KEEN1.EXE"), game);
  ASSERT_TRUE(::SetFileAttributesW(in_game(L"KEEN1.EXE").c_str(), FILE_ATTRIBUTE_READONLY));
  const Result r = run(Input::nul());
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.out, "");
  expect_work_done(game);
  ::SetFileAttributesW(in_game(L"KEEN1.EXE").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// As the sole argument, --help and --version print their text (with the
// C runtime's CR LF line ends of a text stream) and end with status 0,
// touching no file; beside any other argument they are ignored.
TEST_F(GlimroExe, HelpAndVersionAloneAnswerAndTouchNoFile) {
  auto text_of = [](const char* word) {
    const char* const words[] = {"glimro", word, nullptr};
    const std::optional<std::string_view> text = glimro::generator::informational_text(2, words);
    std::string with_cr_lf;
    for (char c : text.value_or("")) with_cr_lf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return with_cr_lf;
  };

  struct Case {
    const wchar_t* arguments;
    std::string out;
    DWORD status;
    std::vector<std::wstring> left;
  } cases[] = {
      {L"--help", text_of("--help"), 0, {}},
      {L"--version", text_of("--version"), 0, {}},
      {L"--help x", advice + "? " + report("Input past end of file"), 1, {L"KEEN1.EXE"}},
      {L"--version --help", advice + "? " + report("Input past end of file"), 1, {L"KEEN1.EXE"}},
      {L"/?", advice + "? " + report("Input past end of file"), 1, {L"KEEN1.EXE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fs::path(c.arguments).string());
    for (const auto& entry : fs::directory_iterator(game_)) fs::remove_all(entry.path());
    const Result r = run(Input::nul(), Output::file, c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(mask_address(r.out), c.out);
    EXPECT_EQ(listing(), c.left);
  }
}

// The rejection path with standard input and output redirected: the advice,
// the prompt and the line read go to the output as bytes, each line ending
// in CR LF; the pause takes one byte a key.
TEST_F(GlimroExe, RejectionPathReadsTheLineFromRedirectedInput) {
  struct Case {
    const char* name;
    Input input;
    Output output;
    std::string after_advice;
  } cases[] = {
      {"Enter at once", Input::file("\r"), Output::file, "? \r\n"},
      {"a typed line", Input::file("abc\r"), Output::file, "? abc\r\n"},
      {"a line from a pipe", Input::pipe("abc\r"), Output::pipe, "? abc\r\n"},
      {"Backspace and Esc edit it", Input::file("ab\bc\x1bxy\r"), Output::file, "? xy\r\n"},
      {"a zero byte types FEh", Input::file(std::string("\0\r", 2)), Output::file, "? \xFE\r\n"},
      {"a comma asks again", Input::file("a,b\r\r"), Output::file, "? a,b\r\n\r\nRedo from start\r\n? \r\n"},
      {"03h is a break", Input::file("ab\x03zz\r"), Output::file, "? *Break*"},
      {"no byte at all", Input::file(""), Output::file, "? " + report("Input past end of file")},
      {"the end of a pipe", Input::pipe(""), Output::pipe, "? " + report("Input past end of file")},
      {"NUL", Input::nul(), Output::file, "? " + report("Input past end of file")},
      {"a last line without CR", Input::file("abc\n"), Output::file, "? " + report("Input past end of file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(in_game(L"KEEN1.EXE"), "packed");
    const Result r = run(c.input, c.output);
    EXPECT_EQ(r.status, 1u);
    EXPECT_EQ(r.out, advice + c.after_advice);
    EXPECT_EQ(read_file(in_game(L"KEEN1.EXE")), "packed");
    EXPECT_EQ(listing(), std::vector<std::wstring>{L"KEEN1.EXE"});
  }
}

// Only the exact length passes; a missing game is created empty.
TEST_F(GlimroExe, OnlyTheExactLengthIsAccepted) {
  struct Case {
    const char* name;
    std::optional<size_t> length;
  } cases[] = {
      {"missing", std::nullopt},
      {"one byte short", game_length - 1},
      {"one byte long", game_length + 1},
      {"equal in the lower 16 bits", game_length + 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(in_game(L"KEEN1.EXE"));
    const std::string game = c.length ? game_bytes(*c.length) : std::string();
    if (c.length) write_file(in_game(L"KEEN1.EXE"), game);
    const Result r = run(Input::file("\r"));
    EXPECT_EQ(r.status, 1u);
    EXPECT_EQ(r.out, advice + "? \r\n");
    EXPECT_TRUE(same_bytes(read_file(in_game(L"KEEN1.EXE")), game));
    EXPECT_FALSE(fs::exists(in_game(L"TILES.TLI")));
    EXPECT_FALSE(fs::exists(in_game(L"PAT.TXT")));
  }
}

// Failing file operations end in the report on standard output and status
// 2; what the program had opened for output is left empty.
TEST_F(GlimroExe, FailingFileOperationsEndInTheReport) {
  struct Case {
    const char* name;
    std::function<void(GlimroExe&)> arrange;
    std::string report;
    std::optional<std::string> tiles_after;  // nullopt: TILES.TLI not there
  } cases[] = {
      {"a directory as the game", [](GlimroExe& t) { fs::create_directory(t.in_game(L"KEEN1.EXE")); },
       report("Path/File access error"), std::nullopt},
      {"the game held without sharing", [](GlimroExe& t) { t.hold(L"KEEN1.EXE"); }, report("Permission denied"),
       std::nullopt},
      {"a directory as the tile file",
       [](GlimroExe& t) {
         write_file(t.in_game(L"KEEN1.EXE"), game_bytes(game_length));
         fs::create_directory(t.in_game(L"TILES.TLI"));
       },
       report("Path/File access error"), std::nullopt},
      {"the tile file held without sharing",
       [](GlimroExe& t) {
         write_file(t.in_game(L"KEEN1.EXE"), game_bytes(game_length));
         t.hold(L"TILES.TLI");
       },
       report("Permission denied"), std::string()},
      {"a directory as the script",
       [](GlimroExe& t) {
         write_file(t.in_game(L"KEEN1.EXE"), game_bytes(game_length));
         write_file(t.in_game(L"TILES.TLI"), "old tiles");
         fs::create_directory(t.in_game(L"PAT.TXT"));
       },
       report("Path/File access error"), std::string()},
      {"a read-only script",
       [](GlimroExe& t) {
         write_file(t.in_game(L"KEEN1.EXE"), game_bytes(game_length));
         write_file(t.in_game(L"TILES.TLI"), "old tiles");
         write_file(t.in_game(L"PAT.TXT"), "old script");
         ASSERT_TRUE(::SetFileAttributesW(t.in_game(L"PAT.TXT").c_str(), FILE_ATTRIBUTE_READONLY));
       },
       report("Path/File access error"), std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (HANDLE h : held_) ::CloseHandle(h);
    held_.clear();
    for (const auto& entry : fs::directory_iterator(game_)) {
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
      fs::remove_all(entry.path());
    }
    c.arrange(*this);
    for (const Output output : {Output::file, Output::pipe}) {
      const Result r = run(Input::nul(), output);
      EXPECT_EQ(r.status, 2u);
      EXPECT_EQ(r.out, c.report);
    }
    for (HANDLE h : held_) ::CloseHandle(h);
    held_.clear();
    if (c.tiles_after) {
      EXPECT_TRUE(same_bytes(read_file(in_game(L"TILES.TLI")), *c.tiles_after));
    } else {
      EXPECT_FALSE(fs::is_regular_file(in_game(L"TILES.TLI")));
    }
  }
  for (const auto& entry : fs::directory_iterator(game_))
    ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Where one file has several names (hard links; symbolic links where they
// can be made), an output file that is another name of the game, or the
// script another name of the tile file, is "File already open" at its open:
// the game is never written, and the tile file opened before it is closed
// as usual (never written, it is cut to length 0). Runs the cases with the
// links made by `make_link`; false when such a link cannot be made here.
::testing::AssertionResult outputs_on_other_names(
    GlimroExe& t, const std::function<bool(const fs::path&, const wchar_t*)>& make_link) {
  struct Case {
    const char* name;
    const wchar_t* link;
    const wchar_t* target;
  };
  const Case cases[] = {
      {"the tile file a link to the game", L"TILES.TLI", L"KEEN1.EXE"},
      {"the script a link to the game", L"PAT.TXT", L"KEEN1.EXE"},
      {"the script a link to the tile file", L"PAT.TXT", L"TILES.TLI"},
      {"a lower-case tile file a link to the game", L"tiles.tli", L"KEEN1.EXE"},
  };
  const std::string game = game_bytes(game_length);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(t.game_)) fs::remove_all(entry.path());
    write_file(t.in_game(L"KEEN1.EXE"), game);
    if (std::wstring(c.target) == L"TILES.TLI") write_file(t.in_game(L"TILES.TLI"), "12345");
    if (!make_link(t.in_game(c.link), c.target)) return ::testing::AssertionFailure() << "error " << ::GetLastError();
    const Result r = t.run(Input::nul());
    EXPECT_EQ(r.status, 2u);
    EXPECT_EQ(r.out, report("File already open"));
    EXPECT_TRUE(same_bytes(read_file(t.in_game(L"KEEN1.EXE")), game));
    if (std::wstring(c.link) == L"PAT.TXT") {
      EXPECT_TRUE(same_bytes(read_file(t.in_game(L"TILES.TLI")), ""));  // opened, never written
    } else {
      EXPECT_FALSE(fs::exists(t.in_game(L"PAT.TXT")));  // never opened
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(GlimroExe, AnOutputThatIsAHardLinkToAnOpenFileIsAlreadyOpen) {
  const auto made = outputs_on_other_names(*this, [this](const fs::path& link, const wchar_t* target) {
    return ::CreateHardLinkW(link.c_str(), in_game(target).c_str(), nullptr) != 0;
  });
  if (!made) GTEST_SKIP() << "no hard link can be made here: " << made.message();
}

TEST_F(GlimroExe, AnOutputThatIsASymbolicLinkToAnOpenFileIsAlreadyOpen) {
  const auto made = outputs_on_other_names(*this, [this](const fs::path& link, const wchar_t* target) {
    constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    return ::CreateSymbolicLinkW(link.c_str(), target, unprivileged) != 0 &&
           read_file(link) == read_file(in_game(target));
  });
  // Windows needs a privilege or developer mode, and not every wine opens
  // the links it makes.
  if (!made) GTEST_SKIP() << "no symbolic link can be made and opened here: " << made.message();
}

// A break key that reaches a program with both standard handles redirected
// as a control event of its console: at the pause, the break end. Answers
// false when no such event can be sent here.
bool break_at_the_pause(GlimroExe& t, DWORD event) {
  write_file(t.in_game(L"KEEN1.EXE"), "packed");
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // A pipe whose writer stays: the pause waits on it.
  HANDLE in = nullptr;
  HANDLE writer = nullptr;
  EXPECT_TRUE(::CreatePipe(&in, &writer, nullptr, 0));
  inheritable(in);
  const fs::path out_path = t.base_ / L"streams" / L"stdout";
  HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  std::wstring command = L"\"" + fs::path(GLIMRO_BINARY).wstring() + L"\"";
  PROCESS_INFORMATION process{};
  // A console of its own, whose control events it gets; its standard
  // handles are not that console.
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                                        t.game_.c_str(), &startup, &process);
  ::CloseHandle(in);
  ::CloseHandle(out);
  EXPECT_TRUE(started) << ::GetLastError();
  if (!started) {
    ::CloseHandle(writer);
    return true;
  }
  const std::string prompt = advice + "? ";
  for (int i = 0; i < 300 && read_file(out_path).value_or("") != prompt; ++i) ::Sleep(20);
  EXPECT_EQ(read_file(out_path).value_or(""), prompt);
  ::Sleep(100);
  // Sent on the program's console, which this test joins for it.
  ::FreeConsole();
  bool sent = ::AttachConsole(process.dwProcessId) != 0;
  ::SetConsoleCtrlHandler(nullptr, TRUE);  // not for this test
  sent = sent && ::GenerateConsoleCtrlEvent(event, 0) != 0;
  ::FreeConsole();
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::AttachConsole(ATTACH_PARENT_PROCESS);
  if (!sent || ::WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0) {
    DWORD put = 0;
    ::WriteFile(writer, "\r", 1, &put, nullptr);  // the pause ends all the same
    ::WaitForSingleObject(process.hProcess, 30000);
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(writer);
  if (!sent) return false;
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(read_file(out_path), advice + "? *Break*");
  EXPECT_EQ(read_file(t.in_game(L"KEEN1.EXE")), "packed");
  EXPECT_EQ(t.listing(), std::vector<std::wstring>{L"KEEN1.EXE"});
  return true;
}

TEST_F(GlimroExe, CtrlCAtThePauseWithBothHandlesRedirected) {
  if (!break_at_the_pause(*this, CTRL_C_EVENT)) GTEST_SKIP() << "no Ctrl-C event can be sent here";
}

TEST_F(GlimroExe, CtrlBreakAtThePauseWithBothHandlesRedirected) {
  // Wine sends Ctrl-Break to no console's processes at all.
  if (!break_at_the_pause(*this, CTRL_BREAK_EVENT)) GTEST_SKIP() << "no Ctrl-Break event can be sent here";
}

// What Explorer's Properties show of glimro.exe, read back as Windows reads
// it: the version information, in numbers and in words.
TEST(GlimroExeResources, VersionInformationAsWindowsReadsIt) {
  const std::wstring exe = fs::path(GLIMRO_BINARY).wstring();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version information: " << ::GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const DWORD major_minor = DWORD(GLIMRO_VERSION_MAJOR) << 16 | GLIMRO_VERSION_MINOR;
  EXPECT_EQ(fixed->dwFileVersionMS, major_minor);
  EXPECT_EQ(fixed->dwProductVersionMS, major_minor);
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD(GLIMRO_VERSION_PATCH) << 16);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

  const auto text = [&](const wchar_t* name) -> std::string {
    wchar_t* value = nullptr;
    UINT chars = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars) || value == nullptr)
      return "(none)";
    return fs::path(std::wstring(value)).string();
  };
  struct Case {
    const wchar_t* name;
    std::string value;
  } cases[] = {
      {L"ProductName", "glimro"},
      {L"ProductVersion", GLIMRO_VERSION},
      {L"FileVersion", GLIMRO_VERSION},
      {L"OriginalFilename", "glimro.exe"},
      {L"FileDescription", "glimro: the tiles of Keen 1.34 and their patch script"},
      {L"LegalCopyright", "Copyright (c) 2026 The glimro developers. MIT License."},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.name), c.value) << fs::path(c.name).string();
}

// The manifest Windows reads as it starts glimro.exe: the rights of whoever
// starts it, and the Windows versions it was made for, Vista to 11.
TEST(GlimroExeResources, ManifestAsWindowsReadsIt) {
  const HMODULE image = ::LoadLibraryExW(fs::path(GLIMRO_BINARY).wstring().c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << ::GetLastError();
  const HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr) << "no manifest";
  const HGLOBAL loaded = ::LoadResource(image, found);
  const std::string manifest(static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(image, found));
  ::FreeLibrary(image);
  for (const char* part : {
           R"(name="glimro" version=")" GLIMRO_VERSION R"(.0")",
           R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
           R"(<supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>)",  // Vista
           R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",  // 10 and 11
       }) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

}  // namespace
