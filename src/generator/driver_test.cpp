#include "generator/driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/game_fixtures.h"
#include "harness/memory_machine.h"

namespace glimro::generator {
namespace {

using platform::HostCondition;
using testing::fault_of;
using testing::MemoryFiles;
using testing::MemoryMachine;
using testing::refused_as;
namespace dos_error = platform::dos_error;
namespace critical_code = platform::critical_code;
using fixtures::game_bytes;
using fixtures::patch_script;
using fixtures::report;
using fixtures::tile_block_of;

const std::string game = "KEEN1.EXE";
const std::string tiles = "TILES.TLI";
const std::string script = "PAT.TXT";
const std::string standard_input = "<stdin>";

class DriverTest : public ::testing::Test {
 protected:
  int run() { return Driver(machine).run(); }
  MemoryFiles& files() { return machine.files(); }
  const std::string& file(const std::string& name) { return machine.file(name); }

  MemoryMachine machine;
};

TEST_F(DriverTest, WorkPathWritesTheTileBlockAndTheScript) {
  const std::string g = game_bytes();
  files().files[game].bytes = g;
  files().files[tiles].bytes = std::string(20000, 'x');  // longer than the block
  files().files[script].bytes = "old";                   // shorter than the script

  EXPECT_EQ(run(), 0);
  EXPECT_EQ(file(tiles), tile_block_of(g));
  EXPECT_EQ(file(script), patch_script);
  EXPECT_EQ(file(game), g);
  EXPECT_EQ(machine.stdout_bytes(), "");
  EXPECT_EQ(files().open_files(), 0u);

  // 256 seeks and 32-byte reads, in ascending order, each seek before its read.
  auto seeks = files().calls_of("seek", game);
  auto reads = files().calls_of("read", game);
  ASSERT_EQ(reads.size(), 256u);
  ASSERT_EQ(seeks.size(), 256u + 3);  // and the three moves of the length query
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(seeks[3 + k].a, 0x1360A + 32 * k);
    EXPECT_EQ(seeks[3 + k].b, 0);
    EXPECT_EQ(reads[k].a, 32);
  }
  // The old file is cut first, then 16 writes of 512 bytes; the script in one.
  EXPECT_EQ(files().writes_to(tiles),
            (std::vector<int64_t>{0, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512}));
  EXPECT_EQ(files().writes_to(script), (std::vector<int64_t>{0, 68}));

  // Both outputs are open before the first record is read; the last part of
  // the tile block reaches the disk before the script does.
  const MemoryFiles& f = files();
  EXPECT_LT(f.index_of("open", script, 0), f.index_of("read", game, 0));
  EXPECT_LT(f.index_of("write", tiles, 15), f.index_of("write", script, 0));
  EXPECT_LT(f.index_of("close", game, 0), f.index_of("close", tiles, 0));
  EXPECT_LT(f.index_of("close", tiles, 0), f.index_of("close", script, 0));
}

// Break checking is off for the run and INT 24h the program's, as the
// first read of the game finds them; both are as they were afterwards.
TEST_F(DriverTest, StartUpSetsAndEveryEndRestoresTheMachine) {
  files().files[game].bytes = game_bytes();
  platform::DosCore& dos = machine.dos();
  dos.set_break_checking(true);
  std::optional<bool> checking_during_the_run;
  files().on_call = [&](const MemoryFiles::Call& call) {
    if (call.op == "read" && call.name == game && !checking_during_the_run)
      checking_during_the_run = dos.break_checking();
  };
  files().fail("read", game, 1, fault_of(critical_code::not_ready));  // reaches the program's handler
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(machine.stdout_bytes(), report("Disk not ready", "00E1"));
  EXPECT_EQ(checking_during_the_run, false);
  EXPECT_TRUE(dos.break_checking());
  // Unhooked again: DOS's own prompt, answered "Fail".
  const platform::Answer<platform::Handle> opened = dos.open("C:\\KEEN1.EXE", platform::access::read_only);
  ASSERT_TRUE(opened.ok());
  files().fail("read", game, 1, fault_of(critical_code::not_ready));
  uint8_t byte = 0;
  EXPECT_EQ(dos.read(opened.value, std::span<uint8_t>(&byte, 1)).outcome.error, dos_error::fail_on_int24);
}

TEST_F(DriverTest, OnlyTheExactLengthIsAccepted) {
  struct Case {
    size_t length;
    bool accepted;
  };
  for (Case c :
       {Case{100644, true}, Case{100643, false}, Case{100645, false}, Case{100644 + 65536, false}, Case{0, false}}) {
    MemoryMachine m;
    m.files().files[game].bytes = game_bytes(c.length);
    m.stdin_bytes() = "\r";
    const int status = Driver(m).run();
    EXPECT_EQ(status, c.accepted ? 0 : 1) << c.length;
    EXPECT_EQ(m.files().files.count(tiles), c.accepted ? 1u : 0u) << c.length;
    EXPECT_EQ(m.files().files.count(script), c.accepted ? 1u : 0u) << c.length;
    EXPECT_EQ(m.file(game).size(), c.length);
    if (!c.accepted) {
      EXPECT_EQ(m.stdout_bytes(),
                "I canot recognize this executable!\r\n"
                "Possibly you need to PK decompress it?\r\n"
                "? \r\n")
          << c.length;
    }
  }
}

TEST_F(DriverTest, MissingGameIsCreatedEmptyAndRejected) {
  files().files[tiles].bytes = "keep";
  machine.stdin_bytes() = "anything\r";
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(file(game), "");
  EXPECT_EQ(file(tiles), "keep");
  EXPECT_EQ(files().files.count(script), 0u);
  EXPECT_EQ(files().calls_of("make", game).size(), 1u);
  EXPECT_EQ(files().open_files(), 0u);
}

TEST_F(DriverTest, VersionCheck) {
  struct Case {
    platform::Version version;
    const char* output;
    bool opens;
  };
  // clang-format off
  const Case cases[] = {
      {{1, 25}, "", false},
      {{2, 0}, "\r\nRequires DOS 2.10 or later\r\n", false},
      {{2, 9}, "\r\nRequires DOS 2.10 or later\r\n", false},
      {{2, 10}, "", true},
      {{3, 0}, "", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    MemoryMachine m;
    m.version = c.version;
    m.files().files[game].bytes = game_bytes();
    m.dos().set_break_checking(true);
    const int status = Driver(m).run();
    EXPECT_EQ(m.stdout_bytes(), c.output);
    EXPECT_EQ(m.files().calls_of("open").empty(), !c.opens);
    EXPECT_EQ(status, c.opens ? 0 : 2);
    EXPECT_TRUE(m.dos().break_checking());
  }
}

// One injected fault on the work path: the report it gives and what it
// leaves of the two output files. Writes are counted as the host sees them:
// the cut of an old file is no write there.
struct FaultCase {
  const char* name;
  void (*inject)(MemoryFiles&);
  std::string report;
  size_t tiles_left;
  size_t script_left;
};

// clang-format off
const FaultCase fault_cases[] = {
    {"read of record 19 refused",
     [](MemoryFiles& f) { f.fail("read", game, 20, refused_as(dos_error::access_denied)); },
     report("Path/File access error", "00E1"), 608, 0},
    {"read of record 0 refused by a lock",
     [](MemoryFiles& f) { f.fail("read", game, 1, refused_as(dos_error::access_denied, dos_error::lock_violation)); },
     report("Permission denied", "00E1"), 0, 0},
    {"read of record 40 hits a drive that is not ready",
     [](MemoryFiles& f) { f.fail("read", game, 41, fault_of(critical_code::not_ready)); },
     report("Disk not ready", "00E1"), 1280, 0},
    {"seek of record 3 refused",
     [](MemoryFiles& f) { f.fail("seek", game, 3 + 4, refused_as(dos_error::invalid_function)); },
     report("Bad record number", "00E1"), 96, 0},
    {"third write-out short",
     [](MemoryFiles& f) {
       f.short_write(tiles, 3, 100);  // and the disk is full for the rest
       f.fail("write", tiles, 4, testing::disk_full);
     },
     report("Disk full", "00FB"), 1024 + 100, 0},
    {"third write-out refused",
     [](MemoryFiles& f) { f.fail("write", tiles, 3, refused_as(dos_error::access_denied)); },
     report("Path/File access error", "00FB"), 1024, 0},
    {"third write-out hits a write fault",
     [](MemoryFiles& f) { f.fail("write", tiles, 3, fault_of(critical_code::write_fault)); },
     report("Device fault", "00FB"), 1024, 0},
    {"first write-out on a write-protected disk",
     [](MemoryFiles& f) { f.fail("write", tiles, 1, fault_of(critical_code::write_protected)); },
     report("Permission denied", "00FB"), 0, 0},
    // A refused cut loses the write-out's bytes: the old file stays whole,
    // with no new bytes over its start.
    {"the cut of the old tiles refused",
     [](MemoryFiles& f) { f.fail("cut", tiles, 1, refused_as(dos_error::access_denied)); },
     report("Path/File access error", "00FB"), 5, 0},
    {"the cut of the old tiles hits a read-only medium",
     [](MemoryFiles& f) { f.fail("cut", tiles, 1, fault_of(critical_code::write_protected)); },
     report("Permission denied", "00FB"), 5, 0},
    {"last write-out of the tiles refused at the close",
     [](MemoryFiles& f) { f.fail("write", tiles, 16, refused_as(dos_error::access_denied)); },
     report("Path/File access error", "00A5"), 7680, 68},
    {"the script's write-out short at the close",
     [](MemoryFiles& f) {
       f.short_write(script, 1, 30);
       f.fail("write", script, 2, testing::disk_full);
     },
     report("Disk full", "00A5"), 8192, 30},
    {"close of the game refused",
     [](MemoryFiles& f) { f.fail("close", game, 1, refused_as(dos_error::invalid_handle)); },
     report("Path/File access error", "00A5"), 8192, 68},
    {"the script cannot be opened for lack of handles",
     [](MemoryFiles& f) { f.fail("open", script, 1, refused_as(dos_error::too_many_open_files)); },
     report("Too many files", "009B"), 0, 3},
    {"unit not recognised when the tiles are opened",
     [](MemoryFiles& f) { f.fail("open", tiles, 1, fault_of(critical_code::unknown_unit)); },
     report("Device unavailable", "0086"), 5, 3},
};
// clang-format on

TEST_F(DriverTest, FailuresReportAndLeaveWhatWasWritten) {
  for (const FaultCase& c : fault_cases) {
    SCOPED_TRACE(c.name);
    MemoryMachine m;
    const std::string g = game_bytes();
    m.files().files[game].bytes = g;
    m.files().files[tiles].bytes = "12345";
    m.files().files[script].bytes = "old";
    c.inject(m.files());
    EXPECT_EQ(Driver(m).run(), 2);
    EXPECT_EQ(m.stdout_bytes(), c.report);
    const std::string& t = m.file(tiles);
    ASSERT_EQ(t.size(), c.tiles_left);
    if (t.size() != 5) {
      EXPECT_EQ(t, tile_block_of(g).substr(0, t.size()));
    }
    const std::string& p = m.file(script);
    ASSERT_EQ(p.size(), c.script_left);
    if (p.size() != 3) {
      EXPECT_EQ(p, patch_script.substr(0, p.size()));
    }
    EXPECT_EQ(m.file(game), g);
    EXPECT_EQ(m.files().open_files(), 0u);
    EXPECT_TRUE(m.files().calls_of("read", standard_input).empty());  // redirected: no key wait
  }
}

// Where one file has several names, an output file that is another name of
// the game or of the tile file is "File already open" at its open: the game
// is never written, and only what was opened before is closed (and cut).
TEST_F(DriverTest, OutputsThatAreAnotherNameOfAnOpenFileAreAlreadyOpen) {
  struct Case {
    const char* what;
    std::string name;    // a further name of...
    std::string target;  // ... this file
    std::string report;
    std::string tiles_after;   // of the tile file's own bytes, when it is no link
    std::string script_after;  // likewise
  };
  // clang-format off
  const Case cases[] = {
      {"the tile file another name of the game", tiles, game, report("File already open", "0086"), "", "old"},
      {"the script another name of the game", script, game, report("File already open", "009B"), "", ""},
      {"the script another name of the tile file", script, tiles, report("File already open", "009B"), "", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMachine m;
    const std::string g = game_bytes();
    m.files().files[game].bytes = g;
    m.files().files[tiles].bytes = "12345";
    m.files().files[script].bytes = "old";
    m.files().files.erase(c.name);
    m.files().links[c.name] = c.target;
    EXPECT_EQ(Driver(m).run(), 2);
    EXPECT_EQ(m.stdout_bytes(), c.report);
    EXPECT_EQ(m.file(game), g);
    EXPECT_TRUE(m.files().writes_to(game).empty());
    if (c.name != tiles) {
      EXPECT_EQ(m.file(tiles), c.tiles_after);
    }
    if (c.name != script) {
      EXPECT_EQ(m.file(script), c.script_after);
    }
    EXPECT_EQ(m.files().open_files(), 0u);
  }
}

TEST_F(DriverTest, FailureDuringTheEndReportsTheAddressThatStartedIt) {
  files().files[game].bytes = game_bytes();
  files().files[tiles].bytes = "old";
  // The read of record 2 fails; then the close of the tiles fails too. Each
  // channel fails at most once and the end is reached.
  files().fail("read", game, 3, refused_as(dos_error::access_denied));
  files().fail("close", tiles, 1, refused_as(dos_error::access_denied));
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(machine.stdout_bytes(),
            report("Path/File access error", "00E1") + report("Path/File access error", "00E1"));
  EXPECT_EQ(file(tiles).size(), 64u);  // written out before the close failed
  EXPECT_EQ(file(script), "");
  EXPECT_EQ(files().open_files(), 0u);
}

TEST_F(DriverTest, FailureOfTheRejectedGamesCloseShowsTheEndCall) {
  files().files[game].bytes = "short";
  machine.stdin_bytes() = "\r";
  files().fail("close", game, 1, refused_as(dos_error::access_denied));
  EXPECT_EQ(run(), 2);  // a file operation failed after the prompt
  EXPECT_EQ(machine.stdout_bytes(),
            "I canot recognize this executable!\r\nPossibly you need to PK decompress it?\r\n? \r\n" +
                report("Path/File access error", "0071"));
}

TEST_F(DriverTest, ReadOnlyGameIsOpenedAfterTwoRefusals) {
  files().files[game].bytes = game_bytes();
  files().files[game].read_only = true;
  EXPECT_EQ(run(), 0);
  auto opens = files().calls_of("open", game);
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_EQ(opens[0].a, 2);
  EXPECT_EQ(opens[1].a, 1);
  EXPECT_EQ(opens[2].a, 0);
  EXPECT_EQ(file(tiles), tile_block_of(game_bytes()));
}

TEST_F(DriverTest, OpenFailuresOfTheGame) {
  struct Case {
    const char* name;
    void (*set_up)(MemoryFiles&);
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {"a directory", [](MemoryFiles& f) { f.files[game].directory = true; }, "Path/File access error"},
      {"no free handle",
       [](MemoryFiles& f) { f.fail("open", game, 1, refused_as(dos_error::too_many_open_files)); },
       "Path/File access error"},
      {"held by another program",
       [](MemoryFiles& f) {
         f.files[game].bytes = "game";
         for (int n = 1; n <= 3; ++n) {
           f.fail("open", game, n, refused_as(dos_error::access_denied, dos_error::sharing_violation));
         }
       },
       "Permission denied"},
      {"directory full on create",
       [](MemoryFiles& f) {
         f.fail("make", game, 1, refused_as(dos_error::access_denied, dos_error::cannot_make_entry));
       },
       "Too many files"},
      {"created, then gone",
       // the third open of the name: the first, the create's look for a file there, then this
       [](MemoryFiles& f) { f.fail("open", game, 3, testing::no_such_name); },
       "File not found"},
      {"path not found",
       [](MemoryFiles& f) { f.fail("open", game, 1, refused_as(dos_error::path_not_found)); },
       "Path not found"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryMachine m;
    c.set_up(m.files());
    EXPECT_EQ(Driver(m).run(), 2);
    EXPECT_EQ(m.stdout_bytes(), report(c.text, "0031"));
    EXPECT_EQ(m.files().open_files(), 0u);
  }
}

TEST_F(DriverTest, BreakInRedirectedInput) {
  files().files[game].bytes = "x";
  machine.stdin_bytes() = "ab\x03zz\r";
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(machine.stdout_bytes(),
            "I canot recognize this executable!\r\nPossibly you need to PK decompress it?\r\n"
            "? *Break*");
  EXPECT_EQ(files().calls_of("read", standard_input).size(), 3u);  // the pause's, to Ctrl-C: no key wait
}

TEST_F(DriverTest, EndOfRedirectedInputFailsThePause) {
  for (const char* input : {"", "no line end", "lf only\n"}) {
    MemoryMachine m;
    m.stdin_bytes() = input;
    EXPECT_EQ(Driver(m).run(), 1);
    EXPECT_EQ(m.stdout_bytes(), "I canot recognize this executable!\r\nPossibly you need to PK decompress it?\r\n? " +
                                    report("Input past end of file", "006C"));
  }
}

TEST_F(DriverTest, FailureOnTheConsoleWaitsForAKey) {
  machine.input_is_console = machine.output_is_console = true;
  files().files[game].bytes = game_bytes();
  files().files[game].directory = true;
  machine.bios().keys = {'q'};        // typed before the prompt: discarded
  machine.bios().later_keys = {'x'};  // the key that ends the wait
  machine.bios().state.cursor_row = 3;
  EXPECT_EQ(run(), 2);
  auto& screen = machine.bios();
  EXPECT_EQ(screen.text(4), fixtures::report_line("Path/File access error", "1000:0031"));
  EXPECT_EQ(screen.text(5), "");
  EXPECT_EQ(screen.text(6), "Hit any key to return to system");
  EXPECT_EQ(screen.state.cursor_row, 7);
  EXPECT_EQ(screen.state.cursor_column, 1);
  EXPECT_EQ(machine.bios().keys_read, 1u);
  EXPECT_TRUE(machine.bios().later_keys.empty());
  EXPECT_EQ(machine.bios().waited_microseconds, 200000u);  // the fixed delay
  EXPECT_EQ(machine.stdout_bytes(), "");
}

TEST_F(DriverTest, BreakOnTheConsole) {
  machine.input_is_console = machine.output_is_console = true;
  auto& screen = machine.bios();
  screen.state.cursor_row = 5;
  // a b c Left Left Ctrl-C, and the key that ends the key wait.
  screen.later_keys = {0x1E61, 0x3062, 0x2E63, 0x4B00, 0x4B00, 0x2E03, 'x'};
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(screen.text(5), "I canot recognize this executable!");
  EXPECT_EQ(screen.text(6), "Possibly you need to PK decompress it?");
  EXPECT_EQ(screen.text(7), "? abc*Break*");
  EXPECT_EQ(screen.text(8), "Hit any key to return to system");
  EXPECT_EQ(screen.state.cursor_row, 9);
  EXPECT_EQ(screen.state.cursor_column, 1);
  EXPECT_EQ(screen.shape, platform::CursorShape::startup);
  EXPECT_TRUE(screen.later_keys.empty());  // the key wait read one
}

// What a script can tell apart by the exit status alone, as grep and diff
// tell theirs: 0 both files written, 1 the executable not recognised however
// the prompt ended, 2 a failure report anywhere else.
TEST(DriverExitStatus, EachOutcomeHasItsStatus) {
  struct Case {
    const char* outcome;
    void (*set_up)(MemoryMachine&);
    int status;
  };
  // clang-format off
  const Case cases[] = {
      {"both files written", [](MemoryMachine& m) { m.files().files[game].bytes = game_bytes(); }, 0},
      {"rejected, a line typed", [](MemoryMachine& m) { m.stdin_bytes() = "line\r"; }, 1},
      {"rejected, a refused line, then one taken", [](MemoryMachine& m) { m.stdin_bytes() = "a,b\rok\r"; }, 1},
      {"rejected, a break key", [](MemoryMachine& m) { m.stdin_bytes() = "\x03"; }, 1},
      {"rejected, the end of redirected input", [](MemoryMachine& m) { m.stdin_bytes() = "no CR"; }, 1},
      {"rejected, redirected input unreadable",
       [](MemoryMachine& m) { m.files().fail("read", standard_input, 1, refused_as(dos_error::access_denied)); }, 1},
      {"rejected, then the game's close fails",
       [](MemoryMachine& m) {
         m.files().files[game].bytes = "short";
         m.stdin_bytes() = "\r";
         m.files().fail("close", game, 1, refused_as(dos_error::access_denied));
       }, 2},
      {"rejected, the end of input, then the game's close fails",
       [](MemoryMachine& m) {
         m.files().files[game].bytes = "short";
         m.files().fail("close", game, 1, refused_as(dos_error::access_denied));
       }, 2},
      {"the game cannot be opened", [](MemoryMachine& m) { m.files().files[game].directory = true; }, 2},
      {"the game cannot be read",
       [](MemoryMachine& m) {
         m.files().files[game].bytes = game_bytes();
         m.files().fail("read", game, 1, refused_as(dos_error::access_denied));
       }, 2},
      {"the tile file cannot be made",
       [](MemoryMachine& m) {
         m.files().files[game].bytes = game_bytes();
         m.files().files[tiles].directory = true;
       }, 2},
      {"the tile file cannot be written",
       [](MemoryMachine& m) {
         m.files().files[game].bytes = game_bytes();
         m.files().fail("write", tiles, 2, testing::disk_full);
       }, 2},
      {"the script cannot be written at the close",
       [](MemoryMachine& m) {
         m.files().files[game].bytes = game_bytes();
         m.files().short_write(script, 1, 30);
         m.files().fail("write", script, 2, testing::disk_full);
       }, 2},
      {"an operating system too old", [](MemoryMachine& m) { m.version = platform::Version{2, 0}; }, 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    MemoryMachine m;
    c.set_up(m);
    EXPECT_EQ(Driver(m).run(), c.status) << c.outcome;
  }
}

TEST_F(DriverTest, RedirectedOutputGetsTheReportAndNoKeyWait) {
  machine.input_is_console = true;
  files().files[game].directory = true;
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(machine.stdout_bytes(), report("Path/File access error", "0031"));
  EXPECT_EQ(machine.bios().keys_read, 0u);
}

// Each DOS call of the program that reaches the host, refused there once:
// what the program says and which status it ends with (1 only where the
// prompt of the rejection path ends, 2 for every other failure report).
TEST_F(DriverTest, EachDosCallRefusedByTheHost) {
  struct Row {
    const char* call;
    bool game_missing;  // else the game is there, and the tile file too
    std::string op;
    std::string name;
    int nth;
    HostCondition condition;
    int status;
    std::string out;
  };
  const std::string advice = "I canot recognize this executable!\r\nPossibly you need to PK decompress it?\r\n";
  const HostCondition denied = refused_as(dos_error::access_denied);
  // clang-format off
  const Row rows[] = {
      // Refused for reading and writing: DOS is asked for less, and gives it.
      {"3Dh, the game", false, "open", game, 1, denied, 0, ""},
      {"3Dh, the game, no handle", false, "open", game, 1, refused_as(dos_error::too_many_open_files), 2,
       report("Path/File access error", "0031")},
      {"5Bh, the missing game", true, "make", game, 1, denied, 2, report("Path/File access error", "0031")},
      {"3Eh, the created game", true, "close", game, 1, fault_of(critical_code::write_fault), 2,
       report("Device fault", "0031")},
      {"42h, the length query", false, "seek", game, 2, denied, 2, report("Bad record number", "003E")},
      {"3Fh, a record", false, "read", game, 1, denied, 2, report("Path/File access error", "00E1")},
      {"40h, a write-out", false, "write", tiles, 1, denied, 2, report("Path/File access error", "00FB")},
      {"40h with no bytes, the cut", false, "cut", tiles, 1, denied, 2, report("Path/File access error", "00FB")},
      {"3Eh, the tile file", false, "close", tiles, 1, denied, 2, report("Path/File access error", "00A5")},
      {"3Fh, the pause's standard input", true, "read", standard_input, 1, denied, 1,
       advice + "? " + report("Path/File access error", "006C")},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    MemoryMachine m;
    if (!row.game_missing) {
      m.files().files[game].bytes = game_bytes();
      m.files().files[tiles].bytes = "old";
    }
    m.stdin_bytes() = "\r";
    m.files().fail(row.op, row.name, row.nth, row.condition);
    EXPECT_EQ(Driver(m).run(), row.status);
    EXPECT_EQ(m.stdout_bytes(), row.out);
    EXPECT_EQ(m.files().open_files(), 0u);
  }
}

}  // namespace
}  // namespace glimro::generator
