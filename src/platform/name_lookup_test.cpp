// How DOS finds a name whatever its case, over a host whose files are in
// memory: one table of the lookup's rules (the name as spelt first, then in
// any case of its ASCII letters, the least in byte order among several), for
// open, create and create-new, with the host calls each makes.
#include "platform/name_lookup.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/dos_outcomes.h"
#include "harness/memory_files.h"

namespace glimro::platform {
namespace {

using glimro::testing::describe;
using glimro::testing::error;
using testing::MemoryDos;
using namespace testing::memory_condition;

enum class Call : uint8_t { open, create, create_new };

// The host calls that find names: opens, makes and listings.
std::string lookup_calls(const testing::MemoryFiles& files) {
  std::string all;
  for (const std::string& call : files.calls) {
    if (!call.starts_with("open ") && !call.starts_with("make ") && !call.starts_with("list")) continue;
    all += (all.empty() ? "" : "; ") + call;
  }
  return all;
}

TEST(NameLookup, ExactFirstThenAnyCaseTheLeastInByteOrder) {
  struct Row {
    const char* what;
    std::vector<std::string> files;  // below the root; a name ending in "/" is a directory
    std::string asked;               // below C:\, as the program spells it
    Call call = Call::open;
    std::string outcome;  // "ok FILE": the host file the handle stands on
    std::string calls;
    NameCase names = NameCase::exact;
    bool backwards = false;  // the host lists in the reverse of byte order
    const char* refuse_list = nullptr;
  };
  const std::string not_found = error(dos_error::file_not_found);
  const std::string no_path = error(dos_error::path_not_found);
  // clang-format off
  const Row rows[] = {
      {"as spelt: one call", {"KEEN1.EXE", "keen1.exe"}, "KEEN1.EXE", Call::open, "ok KEEN1.EXE",
       "open KEEN1.EXE 0"},
      {"in another case", {"keen1.exe"}, "KEEN1.EXE", Call::open, "ok keen1.exe",
       "open KEEN1.EXE 0; list ; open keen1.exe 0"},
      {"several: the least in byte order", {"Keen1.exe", "kEEN1.EXE", "KEEN1.exe"}, "KEEN1.EXE", Call::open,
       "ok KEEN1.exe", "open KEEN1.EXE 0; list ; open KEEN1.exe 0"},
      {"several, listed the other way", {"Keen1.exe", "kEEN1.EXE", "KEEN1.exe"}, "KEEN1.EXE", Call::open,
       "ok KEEN1.exe", "open KEEN1.EXE 0; list ; open KEEN1.exe 0", NameCase::exact, true},
      {"only ASCII letters have case", {"caf\xe9"}, "CAF\xc9", Call::open, not_found, "open CAF\xc9 0; list "},
      {"a name as long only", {"KEEN1.EXE."}, "KEEN1.EXE", Call::open, not_found, "open KEEN1.EXE 0; list "},
      {"a directory in another case", {"games/", "games/KEEN1.EXE"}, "GAMES\\KEEN1.EXE", Call::open,
       "ok games/KEEN1.EXE", "open GAMES/KEEN1.EXE 0; list ; list games; open games/KEEN1.EXE 0"},
      {"both in another case", {"games/", "games/keen1.exe"}, "GAMES\\KEEN1.EXE", Call::open,
       "ok games/keen1.exe", "open GAMES/KEEN1.EXE 0; list ; list games; open games/keen1.exe 0"},
      {"no such directory", {"KEEN1.EXE"}, "NONE\\KEEN1.EXE", Call::open, no_path,
       "open NONE/KEEN1.EXE 0; list "},
      {"a listing refused: the name as spelt", {"keen1.exe"}, "KEEN1.EXE", Call::open, not_found,
       "open KEEN1.EXE 0; list ", NameCase::exact, false, "list"},
      {"a host blind to case is not listed", {"keen1.exe"}, "KEEN1.EXE", Call::open, not_found,
       "open KEEN1.EXE 0", NameCase::blind},
      {"create over another case keeps its name", {"tiles.tli"}, "TILES.TLI", Call::create, "ok tiles.tli",
       "open TILES.TLI 2; list ; open tiles.tli 2"},
      {"create of a new name makes it as spelt", {"TILES.BAK"}, "TILES.TLI", Call::create, "ok TILES.TLI",
       "open TILES.TLI 2; list ; make TILES.TLI"},
      {"create in a directory of another case", {"games/"}, "GAMES\\PAT.TXT", Call::create, "ok games/PAT.TXT",
       "open GAMES/PAT.TXT 2; list ; list games; make games/PAT.TXT"},
      {"create in no such directory", {}, "NONE\\PAT.TXT", Call::create, no_path, "open NONE/PAT.TXT 2; list "},
      {"create on a host blind to case", {}, "TILES.TLI", Call::create, "ok TILES.TLI",
       "open TILES.TLI 2; make TILES.TLI", NameCase::blind},
      {"create new over another case", {"pat.txt"}, "PAT.TXT", Call::create_new, error(dos_error::file_exists),
       "open PAT.TXT 2; list ; open pat.txt 2"},
      {"create new of a new name", {}, "PAT.TXT", Call::create_new, "ok PAT.TXT",
       "open PAT.TXT 2; list ; make PAT.TXT"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryDos m;
    for (const std::string& name : row.files) {
      if (name.ends_with("/")) {
        m.files->files[name.substr(0, name.size() - 1)].directory = true;
      } else {
        m.files->files[name] = {"bytes of " + name};
      }
    }
    m.files->names = row.names;
    m.files->list_backwards = row.backwards;
    if (row.refuse_list != nullptr) m.files->refuse[row.refuse_list] = held_elsewhere;
    const std::string path = "C:\\" + row.asked;
    const Answer<Handle> answer = row.call == Call::open     ? m.dos->open(path, access::read_only)
                                  : row.call == Call::create ? m.dos->create(path, 0)
                                                             : m.dos->create_new(path, 0);
    std::string outcome = describe(answer.outcome);
    if (answer.ok()) {
      outcome += " " + m.files->held.rbegin()->second.name;
    }
    EXPECT_EQ(outcome, row.outcome);
    EXPECT_EQ(lookup_calls(*m.files), row.calls);
  }
}

// A create whose make finds the name made meanwhile looks again, and takes
// the file there on the second round; twice so, it is refused.
TEST(NameLookup, ACreateRacedByAnotherLooksAgain) {
  MemoryDos m;
  m.files->fail("make", "TILES.TLI", 1, name_taken);
  const Answer<Handle> made = m.dos->create("C:\\TILES.TLI", 0);
  EXPECT_EQ(describe(made.outcome), "ok");
  EXPECT_EQ(lookup_calls(*m.files), "open TILES.TLI 2; list ; make TILES.TLI; open TILES.TLI 2; list ; make TILES.TLI");

  MemoryDos twice;
  twice.files->fail("make", "TILES.TLI", 1, name_taken);
  twice.files->fail("make", "TILES.TLI", 2, name_taken);
  EXPECT_EQ(describe(twice.dos->create("C:\\TILES.TLI", 0).outcome), error(dos_error::access_denied));
  EXPECT_EQ(twice.files->files.count("TILES.TLI"), 0u);
}

// The matching rule itself, whatever offers the names.
TEST(NameLookup, TheMatchIgnoresDotsAndKeepsTheExactName) {
  CaseBlindMatch match("AB");
  for (const char* name : {".", "..", "ab", "aB", "AB", "Ab"}) match.offer(name);
  ASSERT_TRUE(match.found());
  EXPECT_EQ(*match.found(), "AB");
  CaseBlindMatch dots("..");
  dots.offer("..");
  EXPECT_FALSE(dots.found());
  EXPECT_TRUE(same_but_case("keen1.exe", "KEEN1.EXE"));
  EXPECT_FALSE(same_but_case("keen1.exe", "KEEN1.EX"));
  EXPECT_FALSE(same_but_case("\xe9", "\xc9"));
}

}  // namespace
}  // namespace glimro::platform
