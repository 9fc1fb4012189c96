#include "support/channels.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "harness/memory_files.h"
#include "support/printing.h"

namespace glimro::support {
namespace {

using platform::HostKind;
using testing::MemoryDos;
using testing::refused_as;
namespace dos_error = platform::dos_error;

// A plain number lets a table row hold either a failure or success: the value-initialised Failure
// is 0, which is also what failure_of gives for an action that returns.
constexpr uint8_t number(Failure f) { return static_cast<uint8_t>(f); }

// The failure number an action ends with, or 0 when it returns.
uint8_t failure_of(const std::function<void()>& action) {
  // Only StepFailure is caught. Another exception passes through and fails the test by itself
  // instead of being taken for a failure number.
  try {
    action();
  } catch (const StepFailure& f) {
    return number(f.failure);
  }
  return 0;
}

// DOS over files in memory, and the BIOS of no screen: standard input and
// output are redirected, so nothing here reaches the console.
struct Machine {
  MemoryDos m;
  platform::NoScreen screen{[](uint32_t) {}};
  platform::Dos& dos() { return *m.dos; }
  testing::MemoryFiles& files() { return *m.files; }
};

class ChannelsTest : public ::testing::Test {
 protected:
  Machine m;
  Channels channels{m.dos(), {5, 0}};
  Console console{m.dos(), m.screen};
  Printer printer{channels, console};
};

TEST_F(ChannelsTest, ResolvesNames) {
  struct Case {
    const char* directory;
    const char* name;
    const char* full;  // or the failure's text
    Failure failure;
  };
  const Failure ok{};
  // clang-format off
  const Case cases[] = {
      {"", "KEEN1.EXE", "C:\\KEEN1.EXE", ok},
      {"", "keen1.exe", "C:\\KEEN1.EXE", ok},
      {"GAMES", "KEEN1.EXE", "C:\\GAMES\\KEEN1.EXE", ok},
      {"GAMES\\KEEN", "..\\tiles.tli", "C:\\GAMES\\TILES.TLI", ok},
      {"GAMES", ".\\a\\.\\b", "C:\\GAMES\\A\\B", ok},
      {"GAMES", "\\root.txt", "C:\\ROOT.TXT", ok},
      {"GAMES", "/x/y", "C:\\X\\Y", ok},
      {"", "d:\\file", "D:\\FILE", ok},
      {"", "d:file", "", Failure::device_unavailable},  // no drive D: to ask for its directory
      {"", "naïve", "C:\\NA\xC3\xAFVE", ok},  // bytes above 7Fh pass unchanged
      {"", "..\\up", "", Failure::bad_file_name},
      {"A", "..\\..\\up", "", Failure::bad_file_name},
      {"", "a.b.c", "", Failure::bad_file_name},
      {"", "a+b", "", Failure::bad_file_name},
      {"", "a,b", "", Failure::bad_file_name},
      {"", "a;b", "", Failure::bad_file_name},
      {"", "a=b", "", Failure::bad_file_name},
      {"", "a[1]", "", Failure::bad_file_name},
      {"", "a|b", "", Failure::bad_file_name},
      {"", "a<b", "", Failure::bad_file_name},
      {"", "*.exe", "", Failure::bad_file_name},
      {"", "what?", "", Failure::bad_file_name},
      {"", "say\"", "", Failure::bad_file_name},
      {"", "tab\tname", "", Failure::bad_file_name},
      {"", "c:a:b", "", Failure::bad_file_name},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.m.dos->change_directory(c.directory);
    std::string got;
    const uint8_t f = failure_of([&] { got = channels.resolve(c.name); });
    EXPECT_EQ(f, number(c.failure));
    if (c.failure == ok) {
      EXPECT_EQ(got, c.full);
    }
  }
}

TEST_F(ChannelsTest, OpenRefusesBadArguments) {
  m.files().files["A"].bytes = "a";
  channels.open("A", 1, std::nullopt, Mode::output);
  struct Case {
    const char* name;
    int channel;
    std::optional<int> record_length;
    Mode mode;
    Failure failure;
  };
  // clang-format off
  const Case cases[] = {
      {"", 2, std::nullopt, Mode::binary, Failure::bad_file_name_or_number},
      {"B", 0, std::nullopt, Mode::binary, Failure::bad_file_name_or_number},
      {"B", 256, std::nullopt, Mode::binary, Failure::bad_file_name_or_number},
      {"B", 1, std::nullopt, Mode::binary, Failure::file_already_open},
      {"B", 2, 0, Mode::output, Failure::illegal_function_call},
      {"B", 2, 32768, Mode::output, Failure::illegal_function_call},
      {"LPT1:", 2, std::nullopt, Mode::output, Failure::device_unavailable},
      {"cons:", 2, std::nullopt, Mode::output, Failure::device_unavailable},
      {"a", 2, std::nullopt, Mode::output, Failure::file_already_open},
      {"B?", 2, std::nullopt, Mode::output, Failure::bad_file_name},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of([&] { channels.open(c.name, c.channel, c.record_length, c.mode); }), number(c.failure));
  }
  // The same file twice in binary mode is allowed.
  channels.open("A", 7, std::nullopt, Mode::binary);
  channels.open("A", 8, std::nullopt, Mode::binary);
  EXPECT_EQ(channels.open_count(), 3u);
  EXPECT_TRUE(m.files().calls_of("open", "B").empty());
}

// On a host where one file has several names, an output open of any name
// of a file that a channel holds is "File already open", before anything
// is written or cut: the handle goes back at once. Binary opens share a
// file freely, and a device is no file.
TEST_F(ChannelsTest, AnOutputOpenOfAFileHeldUnderAnotherNameIsAlreadyOpen) {
  struct Held {
    const char* name;
    int channel;
    Mode mode;
  };
  struct Case {
    const char* what;
    std::vector<Held> held;
    Held open;
    Failure failure;
    size_t identities;  // the host is asked for, each handle's once (the held ones' when they opened)
  };
  const Failure ok{};
  // clang-format off
  const Case cases[] = {
      {"output on a link to the game", {{"GAME", 1, Mode::binary}}, {"LINK", 2, Mode::output},
       Failure::file_already_open, 2},
      {"output on a link to an output file", {{"GAME", 1, Mode::binary}, {"TILES", 2, Mode::output}},
       {"TLINK", 3, Mode::output}, Failure::file_already_open, 1},
      {"output on another file", {{"GAME", 1, Mode::binary}, {"TILES", 2, Mode::output}},
       {"SCRIPT", 3, Mode::output}, ok, 1},
      {"binary on a link to the game", {{"GAME", 1, Mode::binary}}, {"LINK", 2, Mode::binary}, ok, 0},
      {"binary on a link to an output file", {{"TILES", 2, Mode::output}}, {"TLINK", 3, Mode::binary}, ok, 0},
      {"a device under two names", {{"NUL1", 2, Mode::output}}, {"NUL2", 3, Mode::output}, ok, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine fm;
    Channels ch{fm.dos(), {5, 0}};
    fm.files().files["GAME"].bytes = "game";
    fm.files().files["TILES"].bytes = "old tiles";
    fm.files().files["SCRIPT"].bytes = "old script";
    fm.files().files["NUL"].kind = HostKind::null_device;
    fm.files().links = {{"LINK", "GAME"}, {"TLINK", "TILES"}, {"NUL1", "NUL"}, {"NUL2", "NUL"}};
    for (const Held& h : c.held) ch.open(h.name, h.channel, std::nullopt, h.mode);
    const size_t handles = fm.files().open_files();
    fm.files().log.clear();
    EXPECT_EQ(failure_of([&] { ch.open(c.open.name, c.open.channel, std::nullopt, c.open.mode); }), number(c.failure));
    EXPECT_EQ(fm.files().calls_of("identity").size(), c.identities);
    EXPECT_TRUE(fm.files().calls_of("write").empty());  // nothing cut
    EXPECT_TRUE(fm.files().calls_of("cut").empty());
    if (c.failure != ok) {
      EXPECT_EQ(ch.open_count(), c.held.size());
      EXPECT_EQ(ch.find(c.open.channel), nullptr);
      EXPECT_EQ(fm.files().open_files(), handles);  // the new handle went back
    }
    EXPECT_EQ(fm.files().files["GAME"].bytes, "game");
    EXPECT_EQ(fm.files().files["TILES"].bytes, "old tiles");
  }
}

// A file another program makes under an output's name after the first open
// found none: from DOS 3 on, the create of a new file finds it and leaves it
// as it is, and the open that follows takes it, as after a create, a link
// to a file a channel holds being "File already open". Under DOS 2 the
// create itself is refused when it finds such a link. Either way the file
// already open keeps its bytes and the channel stays closed.
TEST_F(ChannelsTest, AFileMadeUnderTheNameMeanwhileIsNeverCut) {
  struct Case {
    const char* what;
    platform::Version version;
    const char* appears;  // what the name leads to once the first open has found nothing
    Failure failure;
    size_t opens;  // of the name, the look of the create for a file there included
  };
  const Failure ok{};
  // clang-format off
  const Case cases[] = {
      {"a link to the game", {5, 0}, "GAME", Failure::file_already_open, 3},
      {"another file", {5, 0}, "OTHER", ok, 3},
      {"a link to the game, DOS 2", {2, 10}, "GAME", Failure::file_already_open, 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine fm;
    Channels ch{fm.dos(), c.version};
    fm.files().files["GAME"].bytes = "game";
    fm.files().files["OTHER"].bytes = "other";
    ch.open("GAME", 1, std::nullopt, Mode::binary);
    fm.files().links["NEW"] = c.appears;
    fm.files().fail("open", "NEW", 1, testing::no_such_name);  // not there yet
    EXPECT_EQ(failure_of([&] { ch.open("NEW", 2, std::nullopt, Mode::output); }), number(c.failure));
    EXPECT_TRUE(fm.files().calls_of("make", "NEW").empty());  // the create found the file
    EXPECT_EQ(fm.files().calls_of("open", "NEW").size(), c.opens);
    EXPECT_TRUE(fm.files().calls_of("cut").empty());
    EXPECT_EQ(ch.find(2) != nullptr, c.failure == ok);
    EXPECT_EQ(fm.files().open_files(), c.failure == ok ? 2u : 1u);
    EXPECT_EQ(fm.files().files["GAME"].bytes, "game");
    EXPECT_EQ(fm.files().files["OTHER"].bytes, "other");  // cut at the first write-out only
  }
}

TEST_F(ChannelsTest, PositionedReadFillsPastTheEndWithZeros) {
  m.files().files["F"].bytes = "0123456789";
  channels.open("F", 1, std::nullopt, Mode::binary);
  std::array<uint8_t, 4> buffer{};
  auto read_at = [&](int32_t position) {
    buffer.fill(0xEE);
    channels.positioned_read(1, position, buffer);
    return std::string(buffer.begin(), buffer.end());
  };
  EXPECT_EQ(read_at(1), "0123");
  EXPECT_EQ(read_at(8), std::string("789\0", 4));
  EXPECT_EQ(read_at(11), std::string(4, '\0'));
  EXPECT_EQ(read_at(500), std::string(4, '\0'));
  EXPECT_EQ(failure_of([&] { read_at(0); }), number(Failure::bad_record_number));
  EXPECT_EQ(failure_of([&] { read_at(-1); }), number(Failure::bad_record_number));
  EXPECT_EQ(failure_of([&] { channels.positioned_read(9, 1, buffer); }), number(Failure::bad_file_name_or_number));
  channels.open("G", 2, std::nullopt, Mode::output);
  EXPECT_EQ(failure_of([&] { channels.positioned_read(2, 1, buffer); }), number(Failure::bad_file_mode));
}

TEST_F(ChannelsTest, BuffersOutputInWritesOf512) {
  m.files().files["OUT"].bytes = std::string(2000, 'o');
  channels.open("OUT", 2, std::nullopt, Mode::output);
  const std::string bytes = std::string("\x00\x09\x0a\x0d\x1a\xff", 6);
  for (int i = 0; i < 512 / 8; ++i) {
    printer.select_channel(2);
    printer.print(bytes.substr(0, 4) + bytes.substr(2, 4));
    printer.end_print();
  }
  // Exactly 512 bytes held: nothing written yet, the old file untouched.
  EXPECT_TRUE(m.files().calls_of("write").empty());
  EXPECT_EQ(m.files().files["OUT"].bytes.size(), 2000u);
  printer.select_channel(2);
  printer.print_line("");
  EXPECT_EQ(m.files().writes_to("OUT"), (std::vector<int64_t>{0, 512}));  // the cut, then 512
  EXPECT_EQ(channels.length(2), 514u);                                    // writes the rest out first
  channels.close_all();
  const std::string& out = m.files().files["OUT"].bytes;
  ASSERT_EQ(out.size(), 514u);
  EXPECT_EQ(out.substr(0, 8), std::string("\x00\x09\x0a\x0d\x0a\x0d\x1a\xff", 8));
  EXPECT_EQ(out.substr(512), "\r\n");
}

TEST_F(ChannelsTest, PrintingRules) {
  m.files().files["BIN"].bytes = "b";
  channels.open("BIN", 1, std::nullopt, Mode::binary);
  EXPECT_EQ(failure_of([&] { printer.select_channel(0); }), number(Failure::bad_file_name_or_number));
  EXPECT_EQ(failure_of([&] { printer.select_channel(256); }), number(Failure::bad_file_name_or_number));
  EXPECT_EQ(failure_of([&] { printer.select_channel(4); }), number(Failure::bad_file_name_or_number));
  printer.select_channel(1);  // passes; the first byte does not
  EXPECT_EQ(failure_of([&] { printer.print("x"); }), number(Failure::bad_file_mode));
  EXPECT_EQ(single_character_string(34).view(), "\"");
  EXPECT_EQ(single_character_string(0).view(), std::string(1, '\0'));
  EXPECT_EQ(failure_of([] { single_character_string(256); }), number(Failure::illegal_function_call));
  EXPECT_EQ(failure_of([] { single_character_string(-1); }), number(Failure::illegal_function_call));
  std::array<uint8_t, 4> buffer{'a', 0, ' ', 0};
  const auto copy = buffer_to_string(buffer, 4);
  EXPECT_EQ(copy.view(), std::string("a\0 \0", 4));
  EXPECT_EQ(buffer_to_string(buffer, 3).view(), std::string("a\0 ", 3));
  EXPECT_EQ(buffer_to_string(buffer, 0).view(), "");
  buffer.fill('z');  // the string is a copy, not a window on the buffer
  EXPECT_EQ(copy.view(), std::string("a\0 \0", 4));
}

// Prints of any length are stored as if byte by byte: a full buffer is
// written out when the next byte arrives for it, never sooner.
TEST_F(ChannelsTest, WriteOutsFallWhereTheBytesOverflowTheBuffer) {
  struct Case {
    std::vector<size_t> prints;          // lengths printed, in order
    std::vector<int64_t> writes_before;  // write sizes before the close (0: the cut)
  };
  // clang-format off
  const Case cases[] = {
      {{}, {}},
      {{0}, {}},
      {{512}, {}},
      {{513}, {0, 512}},
      {{1024}, {0, 512}},
      {{1025}, {0, 512, 512}},
      {{300, 300}, {0, 512}},
      {{511, 1, 1}, {0, 512}},
      {{512, 0, 512}, {0, 512}},
      {{32, 2016}, {0, 512, 512, 512}},
      {{32, 2017}, {0, 512, 512, 512, 512}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Machine fm;
    Channels ch(fm.dos(), {5, 0});
    Console con(fm.dos(), fm.screen);
    Printer pr(ch, con);
    ch.open("OUT", 2, std::nullopt, Mode::output);
    std::string expected;
    for (size_t length : c.prints) {
      std::string bytes;
      for (size_t i = 0; i < length; ++i) bytes += static_cast<char>((expected.size() + i) * 31);
      pr.select_channel(2);
      pr.print(bytes);
      pr.end_print();
      expected += bytes;
    }
    EXPECT_EQ(fm.files().writes_to("OUT"), c.writes_before) << expected.size();
    ch.close_all();
    EXPECT_EQ(fm.files().files.at("OUT").bytes, expected) << expected.size();
  }
}

TEST_F(ChannelsTest, LengthQuery) {
  m.files().files["F"].bytes = std::string(1234, 'f');
  channels.open("F", 1, std::nullopt, Mode::binary);
  std::array<uint8_t, 2> two{};
  channels.positioned_read(1, 100, two);
  EXPECT_EQ(channels.length(1), 1234u);
  // The file pointer goes back where it was: after the two bytes read.
  const auto back = m.files().calls_of("seek").back();
  EXPECT_EQ(back.a, 101);
  EXPECT_EQ(back.b, 0);
  EXPECT_EQ(failure_of([&] { channels.length(3); }), number(Failure::bad_file_name_or_number));
  // A refused move is a bad record number, whatever DOS gives as the cause.
  m.files().fail("seek", "F", 2, refused_as(dos_error::access_denied, dos_error::sharing_violation));
  EXPECT_EQ(failure_of([&] { channels.length(1); }), number(Failure::bad_record_number));
  EXPECT_EQ(channels.open_count(), 1u);  // still open

  // A character device is not asked.
  m.files().files["DEV"].kind = HostKind::device;
  channels.open("DEV", 2, std::nullopt, Mode::binary);
  channels.positioned_read(2, 1, two);
  channels.positioned_read(2, 1, two);
  m.files().log.clear();
  EXPECT_EQ(channels.length(2), 4u);
  EXPECT_TRUE(m.files().log.empty());
}

TEST_F(ChannelsTest, CharacterDeviceGetsEveryByteOneAtATime) {
  m.files().files["PRN"].kind = HostKind::device;
  channels.open("PRN", 2, std::nullopt, Mode::output);
  const uint16_t word = m.dos().device_info(channels.find(2)->handle).value;
  EXPECT_NE(word & platform::device_bit::raw_mode, 0);
  printer.select_channel(2);
  printer.print("abc");
  printer.end_print();
  EXPECT_EQ(channels.length(2), 1u);
  channels.close_all();
  auto writes = m.files().calls_of("write", "PRN");
  // One byte a write, the last one at the close, and no cut.
  ASSERT_EQ(writes.size(), 3u);
  for (const auto& w : writes) EXPECT_EQ(w.a, 1);
}

TEST_F(ChannelsTest, ShortWriteOnADeviceIsADeviceError) {
  m.files().files["PRN"].kind = HostKind::device;
  m.files().short_write("PRN", 1, 0);
  channels.open("PRN", 2, std::nullopt, Mode::output);
  printer.select_channel(2);
  EXPECT_EQ(failure_of([&] { printer.print("ab"); }), number(Failure::device_io_error));
  EXPECT_EQ(channels.open_count(), 0u);  // released before the failure
  EXPECT_EQ(m.files().open_files(), 0u);
}

// What the handler makes of each critical error, as DOS hands it over.
TEST(CriticalFailure, ByCodeAndWhereItStruck) {
  struct Case {
    platform::Critical critical;
    bool sharing;
    Failure failure;
  };
  // clang-format off
  const Case cases[] = {
      {{0x00, 0x00, 0}, false, Failure::permission_denied},
      {{0x01, 0x00, 0}, false, Failure::device_unavailable},
      {{0x09, 0x80, 0x8000}, false, Failure::out_of_paper},
      {{0x0A, 0x00, 0}, false, Failure::device_fault},
      {{0x02, 0x00, 0}, false, Failure::disk_not_ready},
      {{0x02, 0x80, 0x8000}, false, Failure::device_timeout},
      {{0x02, 0x80, 0x0080}, false, Failure::disk_not_ready},  // the header's bit 7 says disk
      {{0x07, 0x00, 0}, false, Failure::disk_media_error},
      {{0x07, 0x80, 0x8000}, false, Failure::device_io_error},
      {{0x0B, 0x00, 0}, false, Failure::device_io_error},
      {{0x0C, 0x00, 0}, true, Failure::permission_denied},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.critical.code));
    EXPECT_EQ(critical_failure(c.critical, c.sharing), c.failure);
  }
}

// A hardware fault during a read, met by the host, reaches the handler
// through DOS's INT 24h, on a disk or on a device as the handle leads.
TEST_F(ChannelsTest, CriticalErrorsBecomeFailures) {
  struct Case {
    uint8_t code;
    HostKind kind;
    Failure failure;
  };
  // clang-format off
  const Case cases[] = {
      {0x00, HostKind::disk_file, Failure::permission_denied},
      {0x01, HostKind::disk_file, Failure::device_unavailable},
      {0x09, HostKind::device, Failure::out_of_paper},
      {0x0A, HostKind::disk_file, Failure::device_fault},
      {0x02, HostKind::disk_file, Failure::disk_not_ready},
      {0x02, HostKind::device, Failure::device_timeout},
      {0x07, HostKind::disk_file, Failure::disk_media_error},
      {0x07, HostKind::device, Failure::device_io_error},
      {0x0B, HostKind::disk_file, Failure::device_io_error},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    Machine fm;
    Channels ch(fm.dos(), {5, 0});
    fm.files().files["F"] = {"data", c.kind};
    fm.dos().set_critical_hook(true);
    fm.files().fail("read", "F", 1, testing::fault_of(c.code));
    ch.open("F", 1, std::nullopt, Mode::binary);
    std::array<uint8_t, 1> one{};
    EXPECT_EQ(failure_of([&] { ch.positioned_read(1, 1, one); }), number(c.failure));
  }
}

TEST_F(ChannelsTest, SharingIsOnlyKnownFromDos3) {
  Channels old(m.dos(), {2, 11});
  m.files().files["F"].bytes = "x";
  m.files().fail("read", "F", 1, refused_as(dos_error::access_denied, dos_error::sharing_violation));
  old.open("F", 1, std::nullopt, Mode::binary);
  std::array<uint8_t, 1> one{};
  EXPECT_EQ(failure_of([&] { old.positioned_read(1, 1, one); }), number(Failure::path_file_access_error));
}

TEST_F(ChannelsTest, CloseAllWithNothingOpenDoesNothing) {
  channels.close_all();
  channels.close_all();
  EXPECT_TRUE(m.files().log.empty());
}

}  // namespace
}  // namespace glimro::support
