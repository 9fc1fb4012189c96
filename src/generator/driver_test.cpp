#include "generator/driver.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/game_fixtures.h"
#include "platform/fake.h"

namespace glimro::generator {
namespace {

using platform::Critical;
using platform::FakeDos;
using platform::FakeMachine;
using Op = FakeDos::Op;
using fixtures::game_bytes;
using fixtures::patch_script;
using fixtures::report;
using fixtures::tile_block_of;

const std::string game = "C:\\KEEN1.EXE";
const std::string tiles = "C:\\TILES.TLI";
const std::string script = "C:\\PAT.TXT";

class DriverTest : public ::testing::Test {
 protected:
  int run() { return Driver(machine).run(); }
  FakeDos& dos() { return machine.dos(); }
  const std::string& file(const std::string& path) { return dos().files.at(path).bytes; }

  FakeMachine machine;
};

TEST_F(DriverTest, WorkPathWritesTheTileBlockAndTheScript) {
  const std::string g = game_bytes();
  dos().files[game].bytes = g;
  dos().files[tiles].bytes = std::string(20000, 'x');  // longer than the block
  dos().files[script].bytes = "old";                   // shorter than the script

  EXPECT_EQ(run(), 0);
  EXPECT_EQ(file(tiles), tile_block_of(g));
  EXPECT_EQ(file(script), patch_script);
  EXPECT_EQ(file(game), g);
  EXPECT_EQ(dos().stdout_bytes, "");
  EXPECT_EQ(dos().open_handles(), 0u);

  // 256 seeks and 32-byte reads, in ascending order, each seek before its read.
  auto seeks = dos().calls_of(Op::seek, game);
  auto reads = dos().calls_of(Op::read, game);
  ASSERT_EQ(reads.size(), 256u);
  ASSERT_EQ(seeks.size(), 256u + 3);  // and the three moves of the length query
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(seeks[3 + k].a, 0x1360A + 32 * k);
    EXPECT_EQ(seeks[3 + k].b, 0);
    EXPECT_EQ(reads[k].a, 32);
  }
  // The old file is cut first, then 16 writes of 512 bytes; the script in one.
  auto tile_writes = dos().calls_of(Op::write, tiles);
  ASSERT_EQ(tile_writes.size(), 17u);
  EXPECT_EQ(tile_writes[0].a, 0);
  for (size_t j = 1; j < 17; ++j) EXPECT_EQ(tile_writes[j].a, 512);
  auto script_writes = dos().calls_of(Op::write, script);
  ASSERT_EQ(script_writes.size(), 2u);
  EXPECT_EQ(script_writes[0].a, 0);
  EXPECT_EQ(script_writes[1].a, 68);

  // Both outputs are open before the first record is read; the last part of
  // the tile block reaches the disk before the script does.
  auto index_of = [&](Op op, const std::string& path, size_t nth) {
    size_t seen = 0;
    for (size_t i = 0; i < dos().calls.size(); ++i) {
      const auto& c = dos().calls[i];
      if (c.op == op && c.path == path && seen++ == nth) return i;
    }
    return dos().calls.size();
  };
  EXPECT_LT(index_of(Op::open, script, 0), index_of(Op::read, game, 0));
  EXPECT_LT(index_of(Op::write, tiles, 16), index_of(Op::write, script, 1));
  EXPECT_LT(index_of(Op::close, game, 0), index_of(Op::close, tiles, 0));
  EXPECT_LT(index_of(Op::close, tiles, 0), index_of(Op::close, script, 0));
}

TEST_F(DriverTest, StartUpSetsAndEveryEndRestoresTheMachine) {
  dos().files[game].bytes = game_bytes();
  dos().break_flag = true;
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(dos().break_flag);
  EXPECT_FALSE(dos().critical_hooked);
  auto flags = dos().calls_of(Op::set_break_checking);
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[0].a, 0);  // off for the run
  auto hooks = dos().calls_of(Op::set_critical_hook);
  ASSERT_EQ(hooks.size(), 2u);
  EXPECT_EQ(hooks[0].a, 1);
}

TEST_F(DriverTest, OnlyTheExactLengthIsAccepted) {
  struct Case {
    size_t length;
    bool accepted;
  };
  for (Case c :
       {Case{100644, true}, Case{100643, false}, Case{100645, false}, Case{100644 + 65536, false}, Case{0, false}}) {
    FakeMachine m;
    m.dos().files[game].bytes = game_bytes(c.length);
    m.dos().stdin_bytes = "\r";
    const int status = Driver(m).run();
    EXPECT_EQ(status, c.accepted ? 0 : 1) << c.length;
    EXPECT_EQ(m.dos().files.count(tiles), c.accepted ? 1u : 0u) << c.length;
    EXPECT_EQ(m.dos().files.count(script), c.accepted ? 1u : 0u) << c.length;
    EXPECT_EQ(m.dos().files.at(game).bytes.size(), c.length);
    if (!c.accepted) {
      EXPECT_EQ(m.dos().stdout_bytes,
                "I canot recognize this executable!\r\n"
                "Possibly you need to PK decompress it?\r\n"
                "? \r\n")
          << c.length;
    }
  }
}

TEST_F(DriverTest, MissingGameIsCreatedEmptyAndRejected) {
  dos().files[tiles].bytes = "keep";
  dos().stdin_bytes = "anything\r";
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(file(game), "");
  EXPECT_EQ(file(tiles), "keep");
  EXPECT_EQ(dos().files.count(script), 0u);
  EXPECT_EQ(dos().calls_of(Op::create_new, game).size(), 1u);
  EXPECT_EQ(dos().open_handles(), 0u);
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
    FakeMachine m;
    m.dos().dos_version = c.version;
    m.dos().files[game].bytes = game_bytes();
    m.dos().break_flag = true;
    const int status = Driver(m).run();
    EXPECT_EQ(m.dos().stdout_bytes, c.output);
    EXPECT_EQ(m.dos().calls_of(Op::open).empty(), !c.opens);
    EXPECT_EQ(status, c.opens ? 0 : 2);
    EXPECT_TRUE(m.dos().break_flag);
    if (!c.opens) {
      EXPECT_TRUE(m.dos().calls_of(Op::set_break_checking).empty());
    }
  }
}

// One injected fault on the work path: the report it gives and what it
// leaves of the two output files.
struct FaultCase {
  const char* name;
  void (*inject)(FakeDos&);
  std::string report;
  size_t tiles_left;
  size_t script_left;
};

Critical disk(uint8_t code) { return {code, 0x00, 0}; }

// clang-format off
const FaultCase fault_cases[] = {
    {"read of record 19 refused",
     [](FakeDos& d) { d.fail_call(Op::read, game, 20, platform::dos_error::access_denied); },
     report("Path/File access error", "00E1"), 608, 0},
    {"read of record 0 refused by a lock",
     [](FakeDos& d) {
       d.fail_call(Op::read, game, 1, platform::dos_error::access_denied,
                   platform::dos_error::lock_violation);
     },
     report("Permission denied", "00E1"), 0, 0},
    {"read of record 40 hits a drive that is not ready",
     [](FakeDos& d) { d.critical_call(Op::read, game, 41, disk(platform::critical_code::not_ready)); },
     report("Disk not ready", "00E1"), 1280, 0},
    {"seek of record 3 refused",
     [](FakeDos& d) { d.fail_call(Op::seek, game, 3 + 4, platform::dos_error::invalid_function); },
     report("Bad record number", "00E1"), 96, 0},
    {"third write-out short",
     [](FakeDos& d) { d.short_write(tiles, 4, 100); },  // the first write cuts the file
     report("Disk full", "00FB"), 1024 + 100, 0},
    {"third write-out refused",
     [](FakeDos& d) { d.fail_call(Op::write, tiles, 4, platform::dos_error::access_denied); },
     report("Path/File access error", "00FB"), 1024, 0},
    {"third write-out hits a write fault",
     [](FakeDos& d) { d.critical_call(Op::write, tiles, 4, disk(platform::critical_code::write_fault)); },
     report("Device fault", "00FB"), 1024, 0},
    {"first write-out on a write-protected disk",
     [](FakeDos& d) {
       d.critical_call(Op::write, tiles, 2, disk(platform::critical_code::write_protected));
     },
     report("Permission denied", "00FB"), 0, 0},
    // A refused cut loses the write-out's bytes: the old file stays whole,
    // with no new bytes over its start.
    {"the cut of the old tiles refused",
     [](FakeDos& d) { d.fail_call(Op::write, tiles, 1, platform::dos_error::access_denied); },
     report("Path/File access error", "00FB"), 5, 0},
    {"the cut of the old tiles hits a read-only medium",
     [](FakeDos& d) {
       d.critical_call(Op::write, tiles, 1, disk(platform::critical_code::write_protected));
     },
     report("Permission denied", "00FB"), 5, 0},
    {"last write-out of the tiles refused at the close",
     [](FakeDos& d) { d.fail_call(Op::write, tiles, 17, platform::dos_error::access_denied); },
     report("Path/File access error", "00A5"), 7680, 68},
    {"the script's write-out short at the close",
     [](FakeDos& d) { d.short_write(script, 2, 30); },
     report("Disk full", "00A5"), 8192, 30},
    {"close of the game refused",
     [](FakeDos& d) { d.fail_call(Op::close, game, 1, platform::dos_error::invalid_handle); },
     report("Path/File access error", "00A5"), 8192, 68},
    {"the script cannot be opened for lack of handles",
     [](FakeDos& d) { d.fail_call(Op::open, script, 1, platform::dos_error::too_many_open_files); },
     report("Too many files", "009B"), 0, 3},
    {"unit not recognised when the tiles are opened",
     [](FakeDos& d) { d.critical_call(Op::open, tiles, 1, disk(platform::critical_code::unknown_unit)); },
     report("Device unavailable", "0086"), 5, 3},
};
// clang-format on

TEST_F(DriverTest, FailuresReportAndLeaveWhatWasWritten) {
  for (const FaultCase& c : fault_cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    const std::string g = game_bytes();
    m.dos().files[game].bytes = g;
    m.dos().files[tiles].bytes = "12345";
    m.dos().files[script].bytes = "old";
    c.inject(m.dos());
    EXPECT_EQ(Driver(m).run(), 2);
    EXPECT_EQ(m.dos().stdout_bytes, c.report);
    const std::string& t = m.dos().files.at(tiles).bytes;
    ASSERT_EQ(t.size(), c.tiles_left);
    if (t.size() != 5) {
      EXPECT_EQ(t, tile_block_of(g).substr(0, t.size()));
    }
    const std::string& p = m.dos().files.at(script).bytes;
    ASSERT_EQ(p.size(), c.script_left);
    if (p.size() != 3) {
      EXPECT_EQ(p, patch_script.substr(0, p.size()));
    }
    EXPECT_EQ(m.dos().files.at(game).bytes, g);
    EXPECT_EQ(m.dos().open_handles(), 0u);
    EXPECT_EQ(m.dos().calls_of(Op::read_key).size(), 0u);  // redirected: no key wait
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
    FakeMachine m;
    const std::string g = game_bytes();
    m.dos().files[game].bytes = g;
    m.dos().files[tiles].bytes = "12345";
    m.dos().files[script].bytes = "old";
    m.dos().files.erase(c.name);
    m.dos().links[c.name] = c.target;
    EXPECT_EQ(Driver(m).run(), 2);
    EXPECT_EQ(m.dos().stdout_bytes, c.report);
    EXPECT_EQ(m.dos().files.at(game).bytes, g);
    EXPECT_TRUE(m.dos().calls_of(Op::write, game).empty());
    if (c.name != tiles) {
      EXPECT_EQ(m.dos().files.at(tiles).bytes, c.tiles_after);
    }
    if (c.name != script) {
      EXPECT_EQ(m.dos().files.at(script).bytes, c.script_after);
    }
    EXPECT_EQ(m.dos().open_handles(), 0u);
  }
}

TEST_F(DriverTest, WriteProtectedDiskIsResetBeforeTheReport) {
  dos().files[game].bytes = game_bytes();
  dos().critical_call(Op::write, tiles, 1, disk(platform::critical_code::write_protected));
  run();
  EXPECT_EQ(dos().calls_of(Op::disk_reset).size(), 1u);
}

TEST_F(DriverTest, FailureDuringTheEndReportsTheAddressThatStartedIt) {
  dos().files[game].bytes = game_bytes();
  dos().files[tiles].bytes = "old";
  // The read of record 2 fails; then the close of the tiles fails too. Each
  // channel fails at most once and the end is reached.
  dos().fail_call(Op::read, game, 3, platform::dos_error::access_denied);
  dos().fail_call(Op::close, tiles, 1, platform::dos_error::access_denied);
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(dos().stdout_bytes, report("Path/File access error", "00E1") + report("Path/File access error", "00E1"));
  EXPECT_EQ(file(tiles).size(), 64u);  // written out before the close failed
  EXPECT_EQ(file(script), "");
  EXPECT_EQ(dos().open_handles(), 0u);
}

TEST_F(DriverTest, FailureOfTheRejectedGamesCloseShowsTheEndCall) {
  dos().files[game].bytes = "short";
  dos().stdin_bytes = "\r";
  dos().fail_call(Op::close, game, 1, platform::dos_error::access_denied);
  EXPECT_EQ(run(), 2);  // a file operation failed after the prompt
  EXPECT_EQ(dos().stdout_bytes,
            "I canot recognize this executable!\r\nPossibly you need to PK decompress it?\r\n? \r\n" +
                report("Path/File access error", "0071"));
}

TEST_F(DriverTest, ReadOnlyGameIsOpenedAfterTwoRefusals) {
  dos().files[game].bytes = game_bytes();
  dos().files[game].read_only = true;
  EXPECT_EQ(run(), 0);
  auto opens = dos().calls_of(Op::open, game);
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_EQ(opens[0].a, 2);
  EXPECT_EQ(opens[1].a, 1);
  EXPECT_EQ(opens[2].a, 0);
  EXPECT_EQ(file(tiles), tile_block_of(game_bytes()));
}

TEST_F(DriverTest, OpenFailuresOfTheGame) {
  struct Case {
    const char* name;
    void (*set_up)(FakeDos&);
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {"a directory", [](FakeDos& d) { d.files[game].directory = true; }, "Path/File access error"},
      {"no free handle",
       [](FakeDos& d) { d.fail_call(Op::open, game, 1, platform::dos_error::too_many_open_files); },
       "Path/File access error"},
      {"held by another program",
       [](FakeDos& d) {
         for (int n = 1; n <= 3; ++n) {
           d.fail_call(Op::open, game, n, platform::dos_error::access_denied,
                       platform::dos_error::sharing_violation);
         }
       },
       "Permission denied"},
      {"directory full on create",
       [](FakeDos& d) {
         d.fail_call(Op::create_new, game, 1, platform::dos_error::access_denied,
                     platform::dos_error::cannot_make_entry);
       },
       "Too many files"},
      {"created, then gone",
       [](FakeDos& d) { d.fail_call(Op::open, game, 2, platform::dos_error::file_not_found); },
       "File not found"},
      {"path not found",
       [](FakeDos& d) { d.fail_call(Op::open, game, 1, platform::dos_error::path_not_found); },
       "Path not found"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    c.set_up(m.dos());
    EXPECT_EQ(Driver(m).run(), 2);
    EXPECT_EQ(m.dos().stdout_bytes, report(c.text, "0031"));
    EXPECT_EQ(m.dos().open_handles(), 0u);
  }
}

TEST_F(DriverTest, BreakInRedirectedInput) {
  dos().files[game].bytes = "x";
  dos().stdin_bytes = "ab\x03zz\r";
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(dos().stdout_bytes,
            "I canot recognize this executable!\r\nPossibly you need to PK decompress it?\r\n"
            "? *Break*");
  EXPECT_EQ(dos().keyboard_flushes, 1);
  EXPECT_EQ(dos().calls_of(Op::read_key).size(), 0u);
}

TEST_F(DriverTest, EndOfRedirectedInputFailsThePause) {
  for (const char* input : {"", "no line end", "lf only\n"}) {
    FakeMachine m;
    m.dos().stdin_bytes = input;
    EXPECT_EQ(Driver(m).run(), 1);
    EXPECT_EQ(m.dos().stdout_bytes,
              "I canot recognize this executable!\r\nPossibly you need to PK decompress it?\r\n? " +
                  report("Input past end of file", "006C"));
  }
}

TEST_F(DriverTest, FailureOnTheConsoleWaitsForAKey) {
  dos().input_is_console = dos().output_is_console = true;
  dos().files[game].bytes = game_bytes();
  dos().files[game].directory = true;
  dos().typed = {'q'};  // typed before the prompt: discarded
  machine.bios().state.cursor_row = 3;
  EXPECT_EQ(run(), 2);
  auto& screen = machine.bios();
  EXPECT_EQ(screen.text(4), fixtures::report_line("Path/File access error", "1000:0031"));
  EXPECT_EQ(screen.text(5), "");
  EXPECT_EQ(screen.text(6), "Hit any key to return to system");
  EXPECT_EQ(screen.state.cursor_row, 7);
  EXPECT_EQ(screen.state.cursor_column, 1);
  EXPECT_EQ(dos().calls_of(Op::read_key).size(), 1u);
  EXPECT_EQ(machine.bios().waited_microseconds, 200000u);  // the fixed delay
  EXPECT_EQ(dos().stdout_bytes, "");
}

TEST_F(DriverTest, BreakOnTheConsole) {
  dos().input_is_console = dos().output_is_console = true;
  auto& screen = machine.bios();
  screen.state.cursor_row = 5;
  screen.later_keys = {0x1E61, 0x3062, 0x2E63, 0x4B00, 0x4B00, 0x2E03};  // a b c Left Left Ctrl-C
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(screen.text(5), "I canot recognize this executable!");
  EXPECT_EQ(screen.text(6), "Possibly you need to PK decompress it?");
  EXPECT_EQ(screen.text(7), "? abc*Break*");
  EXPECT_EQ(screen.text(8), "Hit any key to return to system");
  EXPECT_EQ(screen.state.cursor_row, 9);
  EXPECT_EQ(screen.state.cursor_column, 1);
  EXPECT_EQ(screen.shape, platform::CursorShape::startup);
  EXPECT_EQ(dos().calls_of(Op::read_key).size(), 1u);
}

// What a script can tell apart by the exit status alone, as grep and diff
// tell theirs: 0 both files written, 1 the executable not recognised however
// the prompt ended, 2 a failure report anywhere else.
TEST(DriverExitStatus, EachOutcomeHasItsStatus) {
  struct Case {
    const char* outcome;
    void (*set_up)(FakeDos&);
    int status;
  };
  // clang-format off
  const Case cases[] = {
      {"both files written", [](FakeDos& d) { d.files[game].bytes = game_bytes(); }, 0},
      {"rejected, a line typed", [](FakeDos& d) { d.stdin_bytes = "line\r"; }, 1},
      {"rejected, a refused line, then one taken", [](FakeDos& d) { d.stdin_bytes = "a,b\rok\r"; }, 1},
      {"rejected, a break key", [](FakeDos& d) { d.stdin_bytes = "\x03"; }, 1},
      {"rejected, the end of redirected input", [](FakeDos& d) { d.stdin_bytes = "no CR"; }, 1},
      {"rejected, redirected input unreadable",
       [](FakeDos& d) { d.fail_call(Op::read, "<stdin>", 1, platform::dos_error::access_denied); }, 1},
      {"rejected, then the game's close fails",
       [](FakeDos& d) {
         d.files[game].bytes = "short";
         d.stdin_bytes = "\r";
         d.fail_call(Op::close, game, 1, platform::dos_error::access_denied);
       }, 2},
      {"rejected, the end of input, then the game's close fails",
       [](FakeDos& d) {
         d.files[game].bytes = "short";
         d.fail_call(Op::close, game, 1, platform::dos_error::access_denied);
       }, 2},
      {"the game cannot be opened", [](FakeDos& d) { d.files[game].directory = true; }, 2},
      {"the game cannot be read",
       [](FakeDos& d) {
         d.files[game].bytes = game_bytes();
         d.fail_call(Op::read, game, 1, platform::dos_error::access_denied);
       }, 2},
      {"the tile file cannot be made",
       [](FakeDos& d) {
         d.files[game].bytes = game_bytes();
         d.files[tiles].directory = true;
       }, 2},
      {"the tile file cannot be written",
       [](FakeDos& d) {
         d.files[game].bytes = game_bytes();
         d.short_write(tiles, 2, 0);
       }, 2},
      {"the script cannot be written at the close",
       [](FakeDos& d) {
         d.files[game].bytes = game_bytes();
         d.short_write(script, 2, 10);
       }, 2},
      {"an operating system too old", [](FakeDos& d) { d.dos_version = {2, 0}; }, 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    FakeMachine m;
    c.set_up(m.dos());
    EXPECT_EQ(Driver(m).run(), c.status) << c.outcome;
  }
}

TEST_F(DriverTest, RedirectedOutputGetsTheReportAndNoKeyWait) {
  dos().input_is_console = true;
  dos().files[game].directory = true;
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(dos().stdout_bytes, report("Path/File access error", "0031"));
  EXPECT_EQ(dos().calls_of(Op::read_key).size(), 0u);
}

}  // namespace
}  // namespace glimro::generator
