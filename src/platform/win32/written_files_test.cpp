/*
 * Runs short scripts of calls, each on a fresh WrittenFiles, and compares the summary with the
 * exact text expected. The scripts stand in a table with a name and the expected line, and one
 * loop at the end runs them all, so a new case is only a new row.
 */
#include "platform/win32/written_files.h"

#include <gtest/gtest.h>

#include <functional>

namespace glimro::platform {
namespace {

// Handles are only compared with each other here, so distinct numbers will do and no real file is
// opened.
constexpr HostFile game = 0x10;
constexpr HostFile tiles = 0x20;
constexpr HostFile script = 0x30;

// What each way through the program does to its files, and the line told.
TEST(WrittenFiles, SaysWhatBecameOfEachFileOpenedForWriting) {
  struct Case {
    const char* name;
    std::function<void(WrittenFiles&)> run;
    const char* summary;
  } cases[] = {
      {"nothing opened", [](WrittenFiles&) {}, "No file written."},
      {"the game only read",
       [](WrittenFiles& w) {
         // An open alone sets no flag on a file that was there before, so the summary does not
         // name it.
         w.opened(game, "KEEN1.EXE", false);
         w.closed(game);
       },
       "No file written."},
      {"the work path over old files",
       [](WrittenFiles& w) {
         w.opened(game, "KEEN1.EXE", false);
         w.opened(tiles, "TILES.TLI", false);
         w.opened(script, "PAT.TXT", false);
         // The cut leaves its flag set, but the write that follows outranks it, so neither file is
         // told as emptied.
         w.cut(tiles);
         w.wrote(tiles);
         w.cut(script);
         w.wrote(script);
         for (HostFile f : {game, tiles, script}) w.closed(f);
       },
       "TILES.TLI and PAT.TXT written."},
      {"the work path, both files new",
       [](WrittenFiles& w) {
         w.opened(tiles, "TILES.TLI", true);
         w.closed(tiles);
         w.opened(tiles, "TILES.TLI", false);  // made, closed, opened again
         w.opened(script, "PAT.TXT", true);
         w.wrote(tiles);
         w.wrote(script);
       },
       "TILES.TLI and PAT.TXT written."},
      {"a missing game made empty",
       [](WrittenFiles& w) {
         w.opened(game, "KEEN1.EXE", true);
         w.closed(game);
         // The second open finds the first record, which keeps its spelling and its made flag;
         // hence capitals in the line.
         w.opened(game, "keen1.exe", false);  // one file, whatever the case
       },
       "KEEN1.EXE created empty."},
      {"the tile file cut, the script refused",
       [](WrittenFiles& w) {
         w.opened(tiles, "TILES.TLI", false);
         w.cut(tiles);
         w.closed(tiles);
       },
       "TILES.TLI emptied."},
      {"each kind at once",
       [](WrittenFiles& w) {
         // Opened first but told last: sentences go by kind of change, and only names within one
         // sentence keep the order of opening.
         w.opened(game, "KEEN1.EXE", true);
         w.opened(tiles, "TILES.TLI", false);
         w.opened(script, "PAT.TXT", false);
         w.opened(0x40, "DIR\\A.TXT", false);
         w.wrote(tiles);
         w.wrote(script);
         w.wrote(0x40);
         w.closed(script);
         w.cut(script);  // closed: no longer this file's
       },
       "TILES.TLI, PAT.TXT and DIR\\A.TXT written. KEEN1.EXE created empty."},
      {"writes to a handle never opened here",
       [](WrittenFiles& w) {
         w.wrote(1);
         w.cut(1);
       },
       "No file written."},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT_EQ, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.name);
    WrittenFiles w;
    c.run(w);
    EXPECT_EQ(w.summary(), c.summary);
  }
}

}  // namespace
}  // namespace glimro::platform
