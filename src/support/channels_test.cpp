#include "support/channels.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake.h"
#include "support/printing.h"

namespace glimro::support {
namespace {

using platform::FakeMachine;
using Op = platform::FakeDos::Op;

constexpr uint8_t number(Failure f) { return static_cast<uint8_t>(f); }

// The failure number an action ends with, or 0 when it returns.
uint8_t failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const StepFailure& f) {
    return number(f.failure);
  }
  return 0;
}

class ChannelsTest : public ::testing::Test {
 protected:
  FakeMachine m;
  Channels channels{m.dos(), {5, 0}};
  Console console{m.dos(), m.bios()};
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
      {"", "d:file", "D:\\FILE", ok},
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
    m.dos().directory = c.directory;
    std::string got;
    const uint8_t f = failure_of([&] { got = channels.resolve(c.name); });
    EXPECT_EQ(f, number(c.failure));
    if (c.failure == ok) {
      EXPECT_EQ(got, c.full);
    }
  }
}

TEST_F(ChannelsTest, OpenRefusesBadArguments) {
  m.dos().files["C:\\A"].bytes = "a";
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
  EXPECT_TRUE(m.dos().calls_of(Op::open, "C:\\B").empty());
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
    size_t comparisons;
  };
  const Failure ok{};
  // clang-format off
  const Case cases[] = {
      {"output on a link to the game", {{"GAME", 1, Mode::binary}}, {"LINK", 2, Mode::output},
       Failure::file_already_open, 1},
      {"output on a link to an output file", {{"GAME", 1, Mode::binary}, {"TILES", 2, Mode::output}},
       {"TLINK", 3, Mode::output}, Failure::file_already_open, 2},
      {"output on another file", {{"GAME", 1, Mode::binary}, {"TILES", 2, Mode::output}},
       {"SCRIPT", 3, Mode::output}, ok, 2},
      {"binary on a link to the game", {{"GAME", 1, Mode::binary}}, {"LINK", 2, Mode::binary}, ok, 0},
      {"binary on a link to an output file", {{"TILES", 2, Mode::output}}, {"TLINK", 3, Mode::binary}, ok, 0},
      {"a device under two names", {{"NUL1", 2, Mode::output}}, {"NUL2", 3, Mode::output}, ok, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMachine fm;
    Channels ch{fm.dos(), {5, 0}};
    fm.dos().files["C:\\GAME"].bytes = "game";
    fm.dos().files["C:\\TILES"].bytes = "old tiles";
    fm.dos().files["C:\\SCRIPT"].bytes = "old script";
    fm.dos().files["C:\\NUL"].character_device = true;
    fm.dos().links = {
        {"C:\\LINK", "C:\\GAME"}, {"C:\\TLINK", "C:\\TILES"}, {"C:\\NUL1", "C:\\NUL"}, {"C:\\NUL2", "C:\\NUL"}};
    for (const Held& h : c.held) ch.open(h.name, h.channel, std::nullopt, h.mode);
    const size_t handles = fm.dos().open_handles();
    fm.dos().calls.clear();
    EXPECT_EQ(failure_of([&] { ch.open(c.open.name, c.open.channel, std::nullopt, c.open.mode); }), number(c.failure));
    EXPECT_EQ(fm.dos().calls_of(Op::same_file).size(), c.comparisons);
    EXPECT_TRUE(fm.dos().calls_of(Op::write).empty());  // nothing cut
    if (c.failure != ok) {
      EXPECT_EQ(ch.open_count(), c.held.size());
      EXPECT_EQ(ch.find(c.open.channel), nullptr);
      EXPECT_EQ(fm.dos().open_handles(), handles);  // the new handle went back
    }
    EXPECT_EQ(fm.dos().files["C:\\GAME"].bytes, "game");
    EXPECT_EQ(fm.dos().files["C:\\TILES"].bytes, "old tiles");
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
    const char* creates;  // the calls that make the file
  };
  const Failure ok{};
  // clang-format off
  const Case cases[] = {
      {"a link to the game", {5, 0}, "C:\\GAME", Failure::file_already_open, "create_new"},
      {"another file", {5, 0}, "C:\\OTHER", ok, "create_new"},
      {"a link to the game, DOS 2", {2, 10}, "C:\\GAME", Failure::file_already_open, "create"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMachine fm;
    Channels ch{fm.dos(), c.version};
    fm.dos().files["C:\\GAME"].bytes = "game";
    fm.dos().files["C:\\OTHER"].bytes = "other";
    ch.open("GAME", 1, std::nullopt, Mode::binary);
    fm.dos().links["C:\\NEW"] = c.appears;
    fm.dos().fail_call(Op::open, "C:\\NEW", 1, platform::dos_error::file_not_found);
    // The DOS 2 create stands for one that finds the game held.
    fm.dos().fail_call(Op::create, "C:\\NEW", 1, platform::dos_error::sharing_violation);
    EXPECT_EQ(failure_of([&] { ch.open("NEW", 2, std::nullopt, Mode::output); }), number(c.failure));
    EXPECT_EQ(fm.dos().calls_of(c.version.major >= 3 ? Op::create_new : Op::create).size(), 1u) << c.creates;
    EXPECT_EQ(fm.dos().calls_of(c.version.major >= 3 ? Op::create : Op::create_new).size(), 0u);
    EXPECT_EQ(ch.find(2) != nullptr, c.failure == ok);
    EXPECT_EQ(fm.dos().open_handles(), c.failure == ok ? 2u : 1u);
    EXPECT_EQ(fm.dos().files["C:\\GAME"].bytes, "game");
    EXPECT_EQ(fm.dos().files["C:\\OTHER"].bytes, "other");  // cut at the first write-out only
  }
}

TEST_F(ChannelsTest, PositionedReadFillsPastTheEndWithZeros) {
  m.dos().files["C:\\F"].bytes = "0123456789";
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
  m.dos().files["C:\\OUT"].bytes = std::string(2000, 'o');
  channels.open("OUT", 2, std::nullopt, Mode::output);
  const std::string bytes = std::string("\x00\x09\x0a\x0d\x1a\xff", 6);
  for (int i = 0; i < 512 / 8; ++i) {
    printer.select_channel(2);
    printer.print(bytes.substr(0, 4) + bytes.substr(2, 4));
    printer.end_print();
  }
  // Exactly 512 bytes held: nothing written yet, the old file untouched.
  EXPECT_TRUE(m.dos().calls_of(Op::write).empty());
  EXPECT_EQ(m.dos().files["C:\\OUT"].bytes.size(), 2000u);
  printer.select_channel(2);
  printer.print_line("");
  EXPECT_EQ(m.dos().calls_of(Op::write).size(), 2u);  // the cut, then 512
  EXPECT_EQ(channels.length(2), 514u);                // writes the rest out first
  channels.close_all();
  const std::string& out = m.dos().files["C:\\OUT"].bytes;
  ASSERT_EQ(out.size(), 514u);
  EXPECT_EQ(out.substr(0, 8), std::string("\x00\x09\x0a\x0d\x0a\x0d\x1a\xff", 8));
  EXPECT_EQ(out.substr(512), "\r\n");
}

TEST_F(ChannelsTest, PrintingRules) {
  m.dos().files["C:\\BIN"].bytes = "b";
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
    FakeMachine fm;
    Channels ch(fm.dos(), {5, 0});
    Console con(fm.dos(), fm.bios());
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
    std::vector<int64_t> writes;
    for (const auto& w : fm.dos().calls_of(Op::write, "C:\\OUT")) writes.push_back(w.a);
    EXPECT_EQ(writes, c.writes_before) << expected.size();
    ch.close_all();
    EXPECT_EQ(fm.dos().files.at("C:\\OUT").bytes, expected) << expected.size();
  }
}

TEST_F(ChannelsTest, LengthQuery) {
  m.dos().files["C:\\F"].bytes = std::string(1234, 'f');
  channels.open("F", 1, std::nullopt, Mode::binary);
  std::array<uint8_t, 2> two{};
  channels.positioned_read(1, 100, two);
  EXPECT_EQ(channels.length(1), 1234u);
  // The file pointer goes back where it was: after the two bytes read.
  const auto back = m.dos().calls_of(Op::seek).back();
  EXPECT_EQ(back.a, 101);
  EXPECT_EQ(back.b, 0);
  EXPECT_EQ(failure_of([&] { channels.length(3); }), number(Failure::bad_file_name_or_number));
  // A refused move is a bad record number, whatever DOS gives as the cause.
  m.dos().fail_call(Op::seek, "C:\\F", 2, platform::dos_error::access_denied, platform::dos_error::sharing_violation);
  EXPECT_EQ(failure_of([&] { channels.length(1); }), number(Failure::bad_record_number));
  EXPECT_EQ(channels.open_count(), 1u);  // still open

  // A character device is not asked.
  m.dos().files["C:\\DEV"].character_device = true;
  channels.open("DEV", 2, std::nullopt, Mode::binary);
  channels.positioned_read(2, 1, two);
  channels.positioned_read(2, 1, two);
  m.dos().calls.clear();
  EXPECT_EQ(channels.length(2), 4u);
  EXPECT_TRUE(m.dos().calls.empty());
}

TEST_F(ChannelsTest, CharacterDeviceGetsEveryByteOneAtATime) {
  m.dos().files["C:\\PRN"].character_device = true;
  channels.open("PRN", 2, std::nullopt, Mode::output);
  EXPECT_EQ(m.dos().calls_of(Op::set_device_info).size(), 1u);  // raw mode
  printer.select_channel(2);
  printer.print("abc");
  printer.end_print();
  EXPECT_EQ(channels.length(2), 1u);
  channels.close_all();
  auto writes = m.dos().calls_of(Op::write, "C:\\PRN");
  // One byte a write, the last one at the close, and no cut.
  ASSERT_EQ(writes.size(), 3u);
  for (const auto& w : writes) EXPECT_EQ(w.a, 1);
}

TEST_F(ChannelsTest, RawModeRefused) {
  m.dos().files["C:\\PRN"].character_device = true;
  m.dos().fail_call(Op::set_device_info, "C:\\PRN", 1, platform::dos_error::invalid_function);
  EXPECT_EQ(failure_of([&] { channels.open("PRN", 2, std::nullopt, Mode::output); }), number(Failure::device_io_error));
  // Closed, as after every refused open: nothing for the end to close.
  EXPECT_EQ(channels.open_count(), 0u);
  EXPECT_EQ(m.dos().open_handles(), 0u);
}

TEST_F(ChannelsTest, ShortWriteOnADeviceIsADeviceError) {
  m.dos().files["C:\\PRN"].character_device = true;
  m.dos().short_write("C:\\PRN", 1, 0);
  channels.open("PRN", 2, std::nullopt, Mode::output);
  printer.select_channel(2);
  EXPECT_EQ(failure_of([&] { printer.print("ab"); }), number(Failure::device_io_error));
  EXPECT_EQ(channels.open_count(), 0u);  // released before the failure
  EXPECT_EQ(m.dos().open_handles(), 0u);
}

TEST_F(ChannelsTest, CriticalErrorsBecomeFailures) {
  struct Case {
    platform::Critical critical;
    uint16_t extended;
    Failure failure;
  };
  // clang-format off
  const Case cases[] = {
      {{0x00, 0x00, 0}, 0, Failure::permission_denied},
      {{0x01, 0x00, 0}, 0, Failure::device_unavailable},
      {{0x09, 0x80, 0x8000}, 0, Failure::out_of_paper},
      {{0x0A, 0x00, 0}, 0, Failure::device_fault},
      {{0x02, 0x00, 0}, 0, Failure::disk_not_ready},
      {{0x02, 0x80, 0x8000}, 0, Failure::device_timeout},
      {{0x02, 0x80, 0x0080}, 0, Failure::disk_not_ready},  // the header's bit 7 says disk
      {{0x07, 0x00, 0}, 0, Failure::disk_media_error},
      {{0x07, 0x80, 0x8000}, 0, Failure::device_io_error},
      {{0x0B, 0x00, 0}, 0, Failure::device_io_error},
      {{0x0C, 0x00, 0}, platform::dos_error::sharing_violation, Failure::permission_denied},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.critical.code));
    FakeMachine fm;
    Channels ch(fm.dos(), {5, 0});
    fm.dos().files["C:\\F"].bytes = "data";
    fm.dos().critical_hooked = true;
    fm.dos().critical_call(Op::read, "C:\\F", 1, c.critical, c.extended);
    ch.open("F", 1, std::nullopt, Mode::binary);
    std::array<uint8_t, 1> one{};
    EXPECT_EQ(failure_of([&] { ch.positioned_read(1, 1, one); }), number(c.failure));
    EXPECT_EQ(fm.dos().calls_of(Op::disk_reset).size(), c.critical.code == 0 ? 1u : 0u);
  }
}

TEST_F(ChannelsTest, SharingIsOnlyKnownFromDos3) {
  Channels old(m.dos(), {2, 11});
  m.dos().files["C:\\F"].bytes = "x";
  m.dos().fail_call(Op::read, "C:\\F", 1, platform::dos_error::access_denied, platform::dos_error::sharing_violation);
  old.open("F", 1, std::nullopt, Mode::binary);
  std::array<uint8_t, 1> one{};
  EXPECT_EQ(failure_of([&] { old.positioned_read(1, 1, one); }), number(Failure::path_file_access_error));
}

TEST_F(ChannelsTest, CloseAllWithNothingOpenDoesNothing) {
  channels.close_all();
  channels.close_all();
  EXPECT_TRUE(m.dos().calls.empty());
}

}  // namespace
}  // namespace glimro::support
