// The DOS core's own rules, over a host whose files are in memory: what the
// core decides itself (handles, the device word, the file pointer, INT 24h,
// the extended error, where 06h and 0Ch go) whatever the host beneath it.
#include "platform/dos_core.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/dos_outcomes.h"
#include "harness/memory_files.h"

namespace glimro::platform {
namespace {

using host::Operation;
using host::Place;
using K = host::Verdict::Kind;

using testing::MemoryFiles;
using testing::RecordingConsole;
using namespace testing::memory_condition;

using glimro::testing::describe;
using glimro::testing::error;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

using testing::MemoryDos;

TEST(DosCoreHandles, TwentyInATableThenNoFreeHandleIsErrorFour) {
  MemoryDos m;
  m.files->files["KEEN1.EXE"] = {"game"};
  std::vector<Handle> handles;
  for (int i = 0; i < 17; ++i) handles.push_back(m.open("KEEN1.EXE"));
  EXPECT_EQ(handles.front(), 3);
  EXPECT_EQ(handles.back(), 19);
  m.files->calls.clear();
  EXPECT_EQ(describe(m.dos->open("C:\\KEEN1.EXE", access::read_only).outcome), error(dos_error::too_many_open_files));
  EXPECT_EQ(m.dos->extended_error(), dos_error::too_many_open_files);
  EXPECT_EQ(describe(m.dos->create("C:\\TILES.TLI", 0).outcome), error(dos_error::too_many_open_files));
  EXPECT_EQ(m.files->calls_made(), "");  // the host is not asked, nothing is made
  EXPECT_EQ(m.files->files.count("TILES.TLI"), 0u);

  EXPECT_TRUE(m.dos->close(handles[4]).ok());
  EXPECT_EQ(describe(m.dos->close(handles[4])), error(dos_error::invalid_handle));
  EXPECT_EQ(m.dos->extended_error(), dos_error::invalid_handle);
  EXPECT_EQ(m.open("KEEN1.EXE"), handles[4]);  // the lowest free entry again
}

TEST(DosCoreHandles, HostNumbersAreTheHandlesWhileTheyFitSixteenBits) {
  MemoryDos m(
      HandleNumbers::host, [](MemoryFiles& f) { f.files["KEEN1.EXE"] = {"game"}; }, nullptr);
  m.files->next_file = 7;
  EXPECT_EQ(m.open("KEEN1.EXE"), 7);
  m.files->next_file = 0x10000;
  EXPECT_EQ(describe(m.dos->open("C:\\KEEN1.EXE", access::read_only).outcome), error(dos_error::too_many_open_files));
  EXPECT_EQ(m.dos->extended_error(), dos_error::too_many_open_files);
  EXPECT_EQ(m.files->calls_made(), "open KEEN1.EXE 2; open KEEN1.EXE 0; close 65536");
  EXPECT_EQ(m.files->held.count(0x10000), 0u);  // given back to the host
}

// The device information word of each kind of handle, and after what
// changes it: bit 6 of a disk file (clear once written), bit 5 of a device
// (raw mode, as set).
TEST(DosCoreDeviceWord, BitsByKindAndWhatHappened) {
  enum Action { nothing, write, write_taken_by_none, cut, raw_on, raw_on_then_off };
  struct Row {
    HostKind kind;
    Action action;
    uint16_t word;
    std::string action_outcome;
  };
  // clang-format off
  const Row rows[] = {
      {HostKind::disk_file, nothing, 0x0042, "ok"},
      {HostKind::disk_file, write, 0x0002, "ok"},
      {HostKind::disk_file, write_taken_by_none, 0x0042, "ok"},
      {HostKind::disk_file, cut, 0x0002, "ok"},
      {HostKind::disk_file, raw_on, 0x0042, error(dos_error::invalid_function)},
      {HostKind::device, nothing, 0x0080, "ok"},
      {HostKind::device, write, 0x0080, "ok"},
      {HostKind::device, cut, 0x0080, "ok"},
      {HostKind::device, raw_on, 0x00A0, "ok"},
      {HostKind::device, raw_on_then_off, 0x0080, "ok"},
      {HostKind::console, nothing, 0x0083, "ok"},
      {HostKind::console, raw_on, 0x00A3, "ok"},
      {HostKind::null_device, nothing, 0x0084, "ok"},
      {HostKind::null_device, raw_on, 0x00A4, "ok"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(row.kind) << " action " << int(row.action));
    MemoryDos m;
    m.files->files["FILE"] = {"0123456789", row.kind};
    const Handle handle = m.open("FILE");
    Outcome outcome = Outcome::success();
    switch (row.action) {
      case nothing:
        break;
      case write:
        outcome = m.dos->write(handle, bytes_of("ab")).outcome;
        break;
      case write_taken_by_none:
        m.files->takes_at_most = 0;
        outcome = m.dos->write(handle, bytes_of("ab")).outcome;
        break;
      case cut:
        outcome = m.dos->write(handle, {}).outcome;
        break;
      case raw_on:
        outcome = m.dos->set_device_info(handle, uint16_t(0x0080 | device_bit::raw_mode));
        break;
      case raw_on_then_off:
        EXPECT_TRUE(m.dos->set_device_info(handle, uint16_t(0x0080 | device_bit::raw_mode)).ok());
        outcome = m.dos->set_device_info(handle, 0x0080);
        break;
    }
    EXPECT_EQ(describe(outcome), row.action_outcome);
    const Answer<uint16_t> info = m.dos->device_info(handle);
    EXPECT_EQ(describe(info.outcome), "ok");
    EXPECT_EQ(info.value, row.word);
    if (row.action == cut && row.kind != HostKind::disk_file) {
      EXPECT_EQ(m.files->calls_made(), "open FILE 2");  // a device has no end to move
      EXPECT_EQ(m.files->files.at("FILE").bytes, "0123456789");
    }
  }
}

TEST(DosCoreDeviceWord, WhatIsNeverAWordOfADevice) {
  MemoryDos m;
  m.files->files["PIPE"] = {"", HostKind::device};
  const Handle handle = m.open("PIPE");
  EXPECT_EQ(describe(m.dos->set_device_info(handle, 0x01A0)), error(dos_error::invalid_function));  // AH is 0
  EXPECT_EQ(m.dos->extended_error(), dos_error::invalid_function);
  EXPECT_EQ(describe(m.dos->device_info(12).outcome), error(dos_error::invalid_handle));
  EXPECT_EQ(describe(m.dos->set_device_info(12, 0x00A0)), error(dos_error::invalid_handle));
  // The kind is asked once for a handle the program inherited, and kept.
  EXPECT_EQ(m.dos->device_info(standard_output).value, 0x0080);
  EXPECT_EQ(m.dos->device_info(standard_output).value, 0x0080);
  EXPECT_EQ(m.files->calls_made(), "open PIPE 2; kind 1");
}

// Function 42h: DOS keeps the pointer as an unsigned 32-bit number, so a
// move before the start wraps around and is no error; method 0 takes CX:DX
// as a position.
TEST(DosCoreSeek, MethodsAndTheWrapAroundThirtyTwoBits) {
  struct Row {
    int32_t offset;
    uint8_t method;
    std::string outcome;
    uint32_t position;
    std::string host_calls;  // after the move to 10
  };
  // clang-format off
  const Row rows[] = {
      {0, seek_from::start, "ok", 0, "seek 100 0 0"},
      {50, seek_from::start, "ok", 50, "seek 100 50 0"},
      {-1, seek_from::start, "ok", 0xFFFFFFFF, "seek 100 4294967295 0"},
      {5, seek_from::current, "ok", 15, "seek 100 5 1"},
      {-10, seek_from::current, "ok", 0, "seek 100 -10 1"},
      {-20, seek_from::current, "ok", 0xFFFFFFF6, "seek 100 -20 1; seek 100 0 1; seek 100 4294967286 0"},
      {0, seek_from::end, "ok", 100, "seek 100 0 2"},
      {10, seek_from::end, "ok", 110, "seek 100 10 2"},
      {-100, seek_from::end, "ok", 0, "seek 100 -100 2"},
      {-101, seek_from::end, "ok", 0xFFFFFFFF, "seek 100 -101 2; seek 100 0 2; seek 100 4294967295 0"},
      {INT32_MIN, seek_from::end, "ok", 0x80000064, "seek 100 -2147483648 2; seek 100 0 2; seek 100 2147483748 0"},
      {0, 3, error(dos_error::invalid_function), 0, ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.offset << " method " << int(row.method));
    MemoryDos m;
    m.files->files["FILE"] = {std::string(100, 'x')};
    const Handle handle = m.open("FILE");
    ASSERT_EQ(m.dos->seek(handle, 10, seek_from::start).value, 10u);
    m.files->calls.clear();
    const Answer<uint32_t> moved = m.dos->seek(handle, row.offset, row.method);
    EXPECT_EQ(describe(moved.outcome), row.outcome);
    EXPECT_EQ(moved.value, row.position);
    EXPECT_EQ(m.files->calls_made(), row.host_calls);
    if (!moved.ok()) {
      EXPECT_EQ(m.dos->extended_error(), moved.outcome.error);
    }
  }
}

TEST(DosCoreSeek, ACharacterDeviceHasNoPointerToMove) {
  MemoryDos m;
  m.files->files["PIPE"] = {"data", HostKind::device};
  const Handle handle = m.open("PIPE");
  for (const uint8_t method : {seek_from::start, seek_from::current, seek_from::end}) {
    const Answer<uint32_t> moved = m.dos->seek(handle, 5, method);
    EXPECT_EQ(describe(moved.outcome), "ok");
    EXPECT_EQ(moved.value, 0u);
  }
  EXPECT_EQ(m.files->calls_made(), "open PIPE 2");
}

// A hardware fault ends the call as a critical error with what DOS hands
// INT 24h when the program hooked it, and fails with 53h when it did not;
// function 59h tells which after each. Errors the host's table names are
// errors either way.
TEST(DosCoreCritical, HookDecidesAndTheExtendedErrorFollows) {
  enum Call { read, write, seek, open, close, info };
  struct Row {
    const char* what;
    bool hook;
    Call call;
    HostCondition condition;  // 0: the core's own refusal
    HostKind kind;
    bool write_protected_disk;
    std::string outcome;
    uint16_t extended;
  };
  const std::string not_ready_read_disk = describe(Outcome::critical_error({critical_code::not_ready, 0x3E, 0x0000}));
  // clang-format off
  const Row rows[] = {
      {"read, disk", true, read, not_ready, HostKind::disk_file, false, not_ready_read_disk, 0x15},
      {"read, device", true, read, not_ready, HostKind::device,
       false, describe(Outcome::critical_error({critical_code::not_ready, 0xBE, 0x8000})), 0x15},
      {"read, disk fault on a device", true, read, no_medium, HostKind::device, false, not_ready_read_disk, 0x15},
      {"write, disk", true, write, not_ready, HostKind::disk_file,
       false, describe(Outcome::critical_error({critical_code::not_ready, 0x3F, 0x0000})), 0x15},
      {"seek, disk", true, seek, not_ready, HostKind::disk_file, false, not_ready_read_disk, 0x15},
      {"open, no handle yet", true, open, not_ready, HostKind::device,
       false, describe(Outcome::critical_error({critical_code::not_ready, 0x3C, 0x0000})), 0x15},
      {"close", true, close, not_ready, HostKind::disk_file,
       false, describe(Outcome::critical_error({critical_code::not_ready, 0x3F, 0x0000})), 0x15},
      {"device word", true, info, not_ready, HostKind::device,
       false, describe(Outcome::critical_error({critical_code::not_ready, 0xBE, 0x8000})), 0x15},
      {"read, unhooked", false, read, not_ready, HostKind::disk_file, false, error(dos_error::fail_on_int24), 0x53},
      {"open, unhooked", false, open, no_medium, HostKind::disk_file, false, error(dos_error::fail_on_int24), 0x53},
      {"open of a device name", true, open, port_missing, HostKind::disk_file,
       false, describe(Outcome::critical_error({critical_code::not_ready, 0xBC, 0x8000})), 0x15},
      {"write-protected disk", true, write, 0, HostKind::disk_file,
       true, describe(Outcome::critical_error({critical_code::write_protected, 0x3F, 0x0000})), 0x13},
      {"write-protected disk, unhooked", false, write, 0, HostKind::disk_file,
       true, error(dos_error::fail_on_int24), 0x53},
      {"sharing violation", true, read, held_elsewhere, HostKind::disk_file,
       false, error(dos_error::access_denied), dos_error::sharing_violation},
      {"sharing violation, unhooked", false, write, held_elsewhere, HostKind::disk_file,
       false, error(dos_error::access_denied), dos_error::sharing_violation},
      {"host's other conditions", true, seek, 99, HostKind::disk_file, false, error(dos_error::access_denied), 0x05},
      {"no such name", true, open, no_such_name, HostKind::disk_file, false, error(dos_error::file_not_found), 0x02},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryDos m;
    m.dos->set_critical_hook(row.hook);
    m.files->files["FILE"] = {"0123456789", row.kind, row.write_protected_disk};
    const Handle handle = row.call == open ? 0 : m.open("FILE");
    // The device word of an inherited handle asks the host what it is; the
    // fault is met there, and the handle leads to a device.
    const char* op = row.call == read    ? "read"
                     : row.call == write ? "write"
                     : row.call == seek  ? "seek"
                     : row.call == open  ? "open"
                     : row.call == close ? "close"
                                         : "kind";
    if (row.condition != 0) m.files->refuse[op] = row.condition;
    uint8_t buffer[4];
    Outcome outcome;
    switch (row.call) {
      case read:
        outcome = m.dos->read(handle, buffer).outcome;
        break;
      case write:
        outcome = m.dos->write(handle, bytes_of("x")).outcome;
        break;
      case seek:
        outcome = m.dos->seek(handle, 1, seek_from::start).outcome;
        break;
      case open:
        outcome = m.dos->open("C:\\FILE", access::read_only).outcome;
        break;
      case close:
        outcome = m.dos->close(handle);
        break;
      case info:
        outcome = m.dos->device_info(standard_input).outcome;
        break;
    }
    EXPECT_EQ(describe(outcome), row.outcome);
    EXPECT_EQ(m.dos->extended_error(), row.extended);
  }
}

// Without the hook DOS never asks where the fault struck.
TEST(DosCoreCritical, UnhookedFaultsAskTheHostNothingMore) {
  MemoryDos m;
  m.files->refuse["kind"] = not_ready;
  EXPECT_EQ(describe(m.dos->device_info(standard_input).outcome), error(dos_error::fail_on_int24));
  EXPECT_EQ(m.files->calls_made(), "kind 0");
  m.dos->set_critical_hook(true);
  m.files->refuse["kind"] = not_ready;
  EXPECT_EQ(describe(m.dos->device_info(standard_input).outcome),
            describe(Outcome::critical_error({critical_code::not_ready, 0xBE, 0x8000})));
  EXPECT_EQ(m.files->calls_made(), "kind 0; kind 0; kind 0");  // the second time for where it struck
}

// Refusals the core makes before the host hears of the call.
TEST(DosCoreRefusals, TheCoreRefusesWithTheRightExtendedError) {
  struct Row {
    const char* what;
    std::function<Outcome(Dos&)> call;
    uint16_t code;
  };
  // clang-format off
  const Row rows[] = {
      {"access code 3", [](Dos& dos) { return dos.open("C:\\FILE", 3).outcome; }, dos_error::invalid_access_code},
      {"drive D:", [](Dos& dos) { return dos.open("D:\\FILE", access::read_only).outcome; }, dos_error::invalid_drive},
      {"the root", [](Dos& dos) { return dos.create("C:\\", 0).outcome; }, dos_error::path_not_found},
      {"above the root", [](Dos& dos) { return dos.open("C:\\..\\F", 0).outcome; }, dos_error::path_not_found},
      {"directory of A:", [](Dos& dos) { return dos.current_directory(1).outcome; }, dos_error::invalid_drive},
      {"read of a handle never opened",
       [](Dos& dos) {
         uint8_t byte;
         return dos.read(9, std::span<uint8_t>(&byte, 1)).outcome;
       },
       dos_error::invalid_handle},
      {"write of a handle never opened", [](Dos& dos) { return dos.write(9, bytes_of("x")).outcome; },
       dos_error::invalid_handle},
      {"move of a handle never opened", [](Dos& dos) { return dos.seek(9, 0, seek_from::start).outcome; },
       dos_error::invalid_handle},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryDos m;
    m.files->files["FILE"] = {"x"};
    EXPECT_EQ(describe(row.call(*m.dos)), error(row.code));
    EXPECT_EQ(m.dos->extended_error(), row.code);
    EXPECT_EQ(m.files->calls_made(), "");
  }
}

// Function 40h hands the host what it has until the host takes no more: a
// full disk is a short count, and a fault after some bytes went out is met
// by the next write.
TEST(DosCoreWrite, ShortAndPartialWrites) {
  struct Row {
    const char* what;
    size_t takes_at_most;
    size_t room;
    HostCondition when_full;
    std::string outcome;
    uint16_t count;
    std::string file;
    std::string next_write;
  };
  const std::string sharing = error(dos_error::access_denied);
  // clang-format off
  const Row rows[] = {
      {"in pieces", 3, SIZE_MAX, disk_full, "ok", 10, "0123456789", "ok"},
      {"a full disk", 3, 4, disk_full, "ok", 4, "0123", "ok"},
      {"a fault after three", 3, 3, held_elsewhere, "ok", 3, "012", sharing},
      {"a fault at once", 3, 0, held_elsewhere, sharing, 0, "", sharing},
      {"nothing taken", 0, SIZE_MAX, disk_full, "ok", 0, "", "ok"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryDos m;
    m.files->files["FILE"] = {""};
    const Handle handle = m.open("FILE");
    m.files->takes_at_most = row.takes_at_most;
    m.files->room = row.room;
    m.files->when_full = row.when_full;
    const Answer<uint16_t> written = m.dos->write(handle, bytes_of("0123456789"));
    EXPECT_EQ(describe(written.outcome), row.outcome);
    EXPECT_EQ(written.value, row.count);
    EXPECT_EQ(m.files->files.at("FILE").bytes, row.file);
    EXPECT_EQ(describe(m.dos->write(handle, bytes_of("x")).outcome), row.next_write);
    if (row.next_write != "ok") {
      EXPECT_EQ(m.dos->extended_error(), dos_error::sharing_violation);
    }
    // Bit 6 of the device word: clear once a byte went out.
    EXPECT_EQ(m.dos->device_info(handle).value, row.count > 0 ? 0x0002 : 0x0042);
  }
}

TEST(DosCoreReadAndClose, EndsAndInterruptionsAreNoErrors) {
  MemoryDos m;
  m.files->files["PIPE"] = {"ab", HostKind::device};
  const Handle handle = m.open("PIPE");
  m.files->refuse["read"] = writer_gone;
  uint8_t buffer[4];
  const Answer<uint16_t> got = m.dos->read(handle, buffer);
  EXPECT_EQ(describe(got.outcome), "ok");
  EXPECT_EQ(got.value, 0);
  m.files->refuse["close"] = interrupted;
  EXPECT_TRUE(m.dos->close(handle).ok());
  // A refused close frees the handle all the same.
  const Handle again = m.open("PIPE");
  m.files->refuse["close"] = held_elsewhere;
  EXPECT_EQ(describe(m.dos->close(again)), error(dos_error::access_denied));
  EXPECT_EQ(describe(m.dos->close(again)), error(dos_error::invalid_handle));
}

TEST(DosCoreEnd, WhatTheProgramLeftOpenIsClosedButNotWhatItInherited) {
  std::vector<std::string> log;
  {
    MemoryDos m;
    m.files->also_to = &log;
    m.files->files["A"] = {"a"};
    m.files->files["B"] = {"b"};
    const Handle a = m.open("A");
    m.open("B");
    EXPECT_TRUE(m.dos->close(a).ok());
    log.clear();
  }
  EXPECT_EQ(log, std::vector<std::string>{"close 101"});  // B; not A again, nor 0, 1 and 2
}

// Functions 06h and 0Ch go to the console while the standard handle
// concerned is the console, and to handle 1 or 0 otherwise.
TEST(DosCoreConsoleRouting, ToTheConsoleOrToTheStandardHandles) {
  struct Row {
    const char* what;
    bool console;
    HostKind input;
    HostKind output;
    std::string shown;    // on the console's screen
    std::string written;  // to handle 1's file
    int discards;
    std::string keys;  // what two reads of a key gave
  };
  // clang-format off
  const Row rows[] = {
      {"both the console", true, HostKind::console, HostKind::console, "hi\a", "", 3, "kl"},
      {"input redirected", true, HostKind::device, HostKind::console, "hi\a", "", 0, "xy"},
      {"output redirected", true, HostKind::console, HostKind::disk_file, "", "hi\a", 3, "kl"},
      {"both redirected", true, HostKind::disk_file, HostKind::null_device, "", "hi\a", 0, "xy"},
      {"console handles, no console", false, HostKind::console, HostKind::console, "", "hi\a", 0, "xy"},
      {"input at its end", true, HostKind::device, HostKind::device, "", "hi\a", 0, std::string("x\0", 2)},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RecordingConsole console;
    console.keys = "kl";
    const std::string input = row.keys == std::string("x\0", 2) ? "x" : "xy";
    MemoryDos m(
        HandleNumbers::table,
        [&](MemoryFiles& f) {
          f.standard[0] = f.hold("IN", {input, row.input}, 0);
          f.standard[1] = f.hold("OUT", {"", row.output}, 1);
        },
        row.console ? &console : nullptr);
    for (const char ch : std::string("hi\a")) m.dos->console_output(uint8_t(ch));
    m.dos->flush_keyboard();
    std::string keys;
    keys.push_back(char(m.dos->flush_and_read_key()));
    keys.push_back(char(m.dos->flush_and_read_key()));
    EXPECT_EQ(console.shown, row.shown);
    EXPECT_EQ(m.files->files.at("OUT").bytes, row.written);
    EXPECT_EQ(console.discards, row.discards);
    EXPECT_EQ(keys, row.keys);
  }
}

// A move to a position (method 0) is never before the start, so whatever
// the host calls its refusal of one, it is no wrap and no move without
// effect: the call fails, and the program's positioned read with it. An
// interrupted move is made again.
TEST(DosCoreSeek, RefusedMovesToAPositionFail) {
  struct Row {
    uint8_t method;
    HostCondition condition;
    std::string outcome;
    uint32_t position;
    std::string host_calls;  // after the move to 10
  };
  const std::string refused = error(dos_error::access_denied);
  // clang-format off
  const Row rows[] = {
      {seek_from::start, before_start, refused, 0, "seek 100 7 0"},
      {seek_from::start, no_pointer, refused, 0, "seek 100 7 0"},
      {seek_from::start, signalled, "ok", 7, "seek 100 7 0; seek 100 7 0"},
      {seek_from::current, signalled, "ok", 17, "seek 100 7 1; seek 100 7 1"},
      {seek_from::current, no_pointer, "ok", 0, "seek 100 7 1"},
      {seek_from::current, before_start, "ok", 17, "seek 100 7 1; seek 100 0 1; seek 100 17 0"},
      {seek_from::end, before_start, "ok", 107, "seek 100 7 2; seek 100 0 2; seek 100 107 0"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "method " << int(row.method) << " condition " << row.condition);
    MemoryDos m;
    m.files->files["FILE"] = {std::string(100, 'x')};
    const Handle handle = m.open("FILE");
    ASSERT_EQ(m.dos->seek(handle, 10, seek_from::start).value, 10u);
    m.files->calls.clear();
    m.files->refuse["seek"] = row.condition;
    const Answer<uint32_t> moved = m.dos->seek(handle, 7, row.method);
    EXPECT_EQ(describe(moved.outcome), row.outcome);
    EXPECT_EQ(moved.value, row.position);
    EXPECT_EQ(m.files->calls_made(), row.host_calls);
    if (!moved.ok()) {
      EXPECT_EQ(m.dos->extended_error(), dos_error::access_denied);
    }
  }
}

// DOS counts the file pointer in 32 bits. A host file longer than that
// answers the furthest position DOS can tell, not its length modulo 2^32:
// a game of 4 GiB + 100,644 bytes is no game of 100,644.
TEST(DosCoreSeek, PositionsPastThirtyTwoBitsAnswerTheFurthest) {
  struct Row {
    const char* what;
    uint64_t length;
    int32_t offset;
    uint8_t method;
    uint32_t position;
  };
  constexpr uint64_t four_gib = uint64_t(1) << 32;
  // clang-format off
  const Row rows[] = {
      {"the last position DOS holds", four_gib - 1, 0, seek_from::end, 0xFFFFFFFF},
      {"4 GiB", four_gib, 0, seek_from::end, 0xFFFFFFFF},
      {"4 GiB and the game's length", four_gib + 100644, 0, seek_from::end, 0xFFFFFFFF},
      {"back inside 32 bits from the end", four_gib + 100644, -100645, seek_from::end, 0xFFFFFFFF},
      {"further back", four_gib + 100644, -100646, seek_from::end, 0xFFFFFFFE},
      {"position FFFFFFFFh of a longer file", four_gib + 100644, -1, seek_from::start, 0xFFFFFFFF},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryDos m;
    m.files->files["FILE"] = {"x", HostKind::disk_file, false, row.length - 1};
    const Handle handle = m.open("FILE");
    const Answer<uint32_t> moved = m.dos->seek(handle, row.offset, row.method);
    EXPECT_EQ(describe(moved.outcome), "ok");
    EXPECT_EQ(moved.value, row.position);
  }
}

// DOS calls are never interrupted: what a signal interrupted before it did
// anything is made again, and the caller sees one call.
TEST(DosCoreRetry, InterruptedCallsAreMadeAgain) {
  struct Row {
    const char* what;
    const char* host_call;
    std::function<std::string(MemoryDos&, Handle)> call;
    std::string answer;
    std::string host_calls;
  };
  // clang-format off
  const Row rows[] = {
      {"read", "read",
       [](MemoryDos& m, Handle h) {
         uint8_t buffer[4];
         const Answer<uint16_t> got = m.dos->read(h, buffer);
         return describe(got.outcome) + " " + std::string(reinterpret_cast<char*>(buffer), got.value);
       },
       "ok 0123", "read 100 4; read 100 4"},
      {"write", "write",
       [](MemoryDos& m, Handle h) {
         const Answer<uint16_t> put = m.dos->write(h, bytes_of("ab"));
         return describe(put.outcome) + " " + std::to_string(put.value) + " " + m.files->files.at("FILE").bytes;
       },
       "ok 2 ab23456789", "write 100 2; write 100 2"},
      {"cut", "cut",
       [](MemoryDos& m, Handle h) {
         const Answer<uint16_t> cut = m.dos->write(h, {});
         return describe(cut.outcome) + " " + m.files->files.at("FILE").bytes;
       },
       "ok ", "cut 100; cut 100"},
      {"the device word of an inherited handle", "kind",
       [](MemoryDos& m, Handle) {
         const Answer<uint16_t> info = m.dos->device_info(standard_output);
         char word[8];
         std::snprintf(word, sizeof word, "%04X", info.value);
         return describe(info.outcome) + " " + word;
       },
       "ok 0080", "kind 1; kind 1"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryDos m;
    m.files->files["FILE"] = {"0123456789"};
    const Handle handle = m.open("FILE");
    m.files->calls.clear();
    m.files->refuse[row.host_call] = signalled;
    EXPECT_EQ(row.call(m, handle), row.answer);
    EXPECT_EQ(m.files->calls_made(), row.host_calls);
  }
}

// An output open asks whether a file is already held under another name:
// the host's identity of the file decides, never the name, and only disk
// files have one.
TEST(DosCoreSameFile, TheFileDecidesNotTheName) {
  struct Row {
    const char* what;
    const char* first;
    const char* second;
    HostKind kind;
    bool tells;
    bool close_second;
    bool same;
  };
  // clang-format off
  const Row rows[] = {
      {"one name twice", "GAME", "GAME", HostKind::disk_file, true, false, true},
      {"a file and its link", "GAME", "LINK", HostKind::disk_file, true, false, true},
      {"two files", "GAME", "OTHER", HostKind::disk_file, true, false, false},
      {"a device under two names", "GAME", "LINK", HostKind::device, true, false, false},
      {"a host that cannot tell", "GAME", "GAME", HostKind::disk_file, false, false, false},
      {"a handle closed", "GAME", "LINK", HostKind::disk_file, true, true, false},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryDos m;
    m.files->files["GAME"] = {"game", row.kind};
    m.files->files["OTHER"] = {"game", row.kind};
    m.files->links["LINK"] = "GAME";
    m.files->tells_identities = row.tells;
    const Handle first = m.open(row.first);
    const Handle second = m.open(row.second);
    if (row.close_second) {
      EXPECT_TRUE(m.dos->close(second).ok());
    }
    EXPECT_EQ(m.dos->same_file(first, second), row.same);
    EXPECT_EQ(m.dos->same_file(second, first), row.same);
  }
  MemoryDos m;
  m.files->files["GAME"] = {"game"};
  const Handle game = m.open("GAME");
  EXPECT_FALSE(m.dos->same_file(game, 12));  // no handle
  EXPECT_FALSE(m.dos->same_file(12, game));
}

TEST(DosCoreSameFile, EachHandleIsAskedOnce) {
  MemoryDos m;
  m.files->files["GAME"] = {"game"};
  m.files->files["TILES"] = {""};
  m.files->files["SCRIPT"] = {""};
  const Handle game = m.open("GAME");
  const Handle tiles = m.open("TILES");
  const Handle script = m.open("SCRIPT");
  m.files->calls.clear();
  EXPECT_FALSE(m.dos->same_file(tiles, game));
  EXPECT_FALSE(m.dos->same_file(script, game));
  EXPECT_FALSE(m.dos->same_file(script, tiles));
  EXPECT_EQ(m.files->calls_made(), "identity 101; identity 100; identity 102");
}

// A create cuts the file it finds only once it knows that no handle the
// program opened holds it: the name may have become another name of one
// (a link another process made) at any moment. Such a file is given back
// untouched and the create fails with 20h; any other is cut, then given
// the create's attributes. A host that cannot tell a file's identity has
// its file cut as it stands.
TEST(DosCoreCreate, NothingIsCutBeforeTheFileIsKnownToBeNoneHeld) {
  struct Row {
    const char* what;
    std::string name;   // what is created, GAME open on handle 3 (host file 100)
    bool tells = true;  // the host tells identities
    bool game_open = true;
    uint8_t attribute = 0;
    const char* refuse = "";  // a host call refused as held elsewhere
    std::string outcome = "ok";
    std::string host_calls;
    std::string game_after = "game";
    std::string name_after = "";  // the created name's bytes afterwards
  };
  // clang-format off
  const Row rows[] = {
      {"a new name", "NEW", true, true, 0, "", "ok", "open NEW 2; list ; make NEW", "game", ""},
      {"an existing file", "OLD", true, true, 0, "", "ok",
       "open OLD 2; identity 101; identity 100; cut 101", "game", ""},
      {"a link to the game", "LINK", true, true, 0, "", error(dos_error::sharing_violation),
       "open LINK 2; identity 101; identity 100; close 101", "game", "game"},
      {"the game by its own name", "GAME", true, true, 0, "", error(dos_error::sharing_violation),
       "open GAME 2; identity 101; identity 100; close 101", "game", "game"},
      {"a link to the game, closed before", "LINK", true, false, 0, "", "ok",
       "open LINK 2; identity 100; cut 100", "", ""},
      {"a link, on a host that cannot tell", "LINK", false, true, 0, "", "ok",
       "open LINK 2; identity 101; cut 101", "", ""},
      {"an existing file, made read-only", "OLD", true, true, 1, "", "ok",
       "open OLD 2; identity 101; identity 100; cut 101; attributes 101 1", "game", ""},
      {"a refused cut", "OLD", true, true, 0, "cut", error(dos_error::access_denied),
       "open OLD 2; identity 101; identity 100; cut 101; close 101", "game", "old"},
      {"refused attributes", "OLD", true, true, 1, "attributes", error(dos_error::access_denied),
       "open OLD 2; identity 101; identity 100; cut 101; attributes 101 1; close 101", "game", ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryDos m;
    m.files->files["GAME"] = {"game"};
    m.files->files["OLD"] = {"old"};
    m.files->links["LINK"] = "GAME";
    m.files->tells_identities = row.tells;
    const Handle game = m.open("GAME");
    if (!row.game_open) {
      EXPECT_TRUE(m.dos->close(game).ok());
      m.files->next_file = 100;
    }
    m.files->calls.clear();
    if (*row.refuse != 0) m.files->refuse[row.refuse] = held_elsewhere;
    const Answer<Handle> made = m.dos->create("C:\\" + row.name, row.attribute);
    EXPECT_EQ(describe(made.outcome), row.outcome);
    EXPECT_EQ(m.files->calls_made(), row.host_calls);
    EXPECT_EQ(m.files->files.at("GAME").bytes, row.game_after);
    const std::string target = row.name == "LINK" ? "GAME" : row.name;
    EXPECT_EQ(m.files->files.at(target).bytes, row.name == "LINK" ? row.game_after : row.name_after);
    if (made.ok()) {
      EXPECT_EQ(m.files->files.at(target).attribute, row.attribute);
    } else {
      EXPECT_EQ(m.files->held.size(), row.game_open ? 4u : 3u);  // the standard handles, the game's
    }
  }
}

// What DOS refuses of what a host opened: a directory as a file, a file
// with the read-only attribute for writing, and a create over either; a
// host that refuses write access on a write-protected disk gets the file
// opened for reading, whose writes then meet the write-protected disk.
TEST(DosCoreOpen, WhatDosRefusesOfWhatTheHostOpened) {
  struct Row {
    const char* what;
    MemoryFiles::File file;
    bool create;
    uint8_t access_code;
    std::string outcome;
    std::string host_calls;
  };
  MemoryFiles::File directory{};
  directory.directory = true;
  MemoryFiles::File read_only{"old"};
  read_only.read_only = true;
  MemoryFiles::File protected_disk{"old"};
  protected_disk.write_protected_disk = true;
  const std::string denied = error(dos_error::access_denied);
  // clang-format off
  const Row rows[] = {
      {"a directory, for reading", directory, false, access::read_only, denied, "open F 0; close 100"},
      {"a directory, for writing", directory, false, access::write_only, denied, "open F 1; close 100"},
      {"read-only, for reading", read_only, false, access::read_only, "ok", "open F 0"},
      {"read-only, for writing", read_only, false, access::read_write, denied, "open F 2; close 100"},
      {"a create over a read-only file", read_only, true, 0, denied, "open F 2; close 100"},
      {"a create over a directory", directory, true, 0, denied, "open F 2; close 100"},
      {"a write-protected disk, for writing", protected_disk, false, access::write_only, "ok",
       "open F 1; open F 0"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryDos m;
    m.files->files["F"] = row.file;
    const Answer<Handle> opened = row.create ? m.dos->create("C:\\F", 0) : m.dos->open("C:\\F", row.access_code);
    EXPECT_EQ(describe(opened.outcome), row.outcome);
    EXPECT_EQ(m.files->calls_made(), row.host_calls);
    EXPECT_EQ(m.files->files.at("F").bytes, row.file.bytes);  // nothing cut
    if (!opened.ok()) {
      EXPECT_EQ(m.dos->extended_error(), dos_error::access_denied);
      EXPECT_EQ(m.files->open_files(), 0u);
    }
  }
  MemoryDos m;
  m.files->files["F"] = protected_disk;
  m.dos->set_critical_hook(true);
  const Handle h = m.open("F", access::write_only);
  const Answer<uint16_t> put = m.dos->write(h, bytes_of("x"));
  EXPECT_EQ(put.outcome.kind, Outcome::Kind::critical);
  EXPECT_EQ(put.outcome.critical.code, critical_code::write_protected);
}

// Function 5Bh makes a file only where the name has none; a file there,
// held or not, is given back as it was with 50h.
TEST(DosCoreCreate, ANewFileIsMadeOnlyWhereThereIsNone) {
  MemoryDos m;
  m.files->files["OLD"] = {"old"};
  m.files->links["LINK"] = "OLD";
  for (const char* name : {"OLD", "LINK"}) {
    SCOPED_TRACE(name);
    m.files->calls.clear();
    EXPECT_EQ(describe(m.dos->create_new(std::string("C:\\") + name, 0).outcome), error(dos_error::file_exists));
    EXPECT_EQ(m.dos->extended_error(), dos_error::file_exists);
    EXPECT_EQ(m.files->calls_made(), std::string("open ") + name + " 2; close 100");
    EXPECT_EQ(m.files->files.at("OLD").bytes, "old");
    m.files->next_file = 100;
  }
  m.files->calls.clear();
  const Answer<Handle> made = m.dos->create_new("C:\\NEW", 1);
  EXPECT_EQ(describe(made.outcome), "ok");
  EXPECT_EQ(m.files->calls_made(), "open NEW 2; list ; make NEW");
  EXPECT_EQ(m.files->files.at("NEW").attribute, 1);
}

// A break key that reached the host outside the console is the byte 03h
// of a redirected standard input, read once, where the pause reads its
// keys: waiting before the read, arriving while the read waits, or
// interrupting it. Nowhere else is it read.
TEST(DosCoreBreaks, ARedirectedStandardInputReadsThemAsCtrlC) {
  struct Row {
    const char* what;
    HostKind input;
    Handle handle;  // 0, or another: a file opened
    size_t asked;
    int breaks;
    bool during_wait;
    bool interrupted;  // the read is refused as signalled
    bool during_read;  // ... by a break key
    std::string got;
    int breaks_left;
    std::string host_calls;
  };
  // clang-format off
  const Row rows[] = {
      {"a break waiting", HostKind::device, 0, 4, 1, false, false, false, "\x03", 0, "break taken"},
      {"two waiting: one read", HostKind::device, 0, 4, 2, false, false, false, "\x03", 1, "break taken"},
      {"a break during the wait", HostKind::device, 0, 4, 0, true, false, false, "\x03", 0,
       "await 0; break taken"},
      {"a break interrupting the read", HostKind::device, 0, 4, 0, false, true, true, "\x03", 0,
       "await 0; read 0 4; break taken"},
      {"no break: the wait, then the read", HostKind::device, 0, 4, 0, false, false, false, "xy", 0,
       "await 0; read 0 4"},
      {"an interruption without a break", HostKind::device, 0, 4, 0, false, true, false, "xy", 0,
       "await 0; read 0 4; read 0 4"},
      {"a file as the input", HostKind::disk_file, 0, 4, 1, false, false, false, "\x03", 0, "break taken"},
      {"the console's input", HostKind::console, 0, 4, 1, false, false, false, "xy", 1, "read 0 4"},
      {"another handle", HostKind::device, 2, 4, 1, false, false, false, "0123", 1, "read 100 4"},
      {"a read of nothing", HostKind::device, 0, 0, 1, false, false, false, "", 1, "read 0 0"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RecordingConsole console;
    MemoryDos m(
        HandleNumbers::table,
        [&](MemoryFiles& f) {
          f.standard[0] = f.hold("IN", {"xy", row.input}, 0);
          f.standard[1] = f.hold("OUT", {"", HostKind::console}, 1);
          f.files["FILE"] = {"0123456789", HostKind::device};
        },
        &console);
    if (row.handle != 0) {
      EXPECT_EQ(m.open("FILE"), row.handle);
    }
    m.files->calls.clear();
    m.files->breaks = row.breaks;
    m.files->break_during_wait = row.during_wait;
    if (row.interrupted) m.files->refuse["read"] = signalled;
    m.files->break_during_read = row.during_read;
    uint8_t buffer[4] = {};
    const Answer<uint16_t> got = m.dos->read(row.handle, std::span<uint8_t>(buffer, row.asked));
    EXPECT_EQ(describe(got.outcome), "ok");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got.value), row.got);
    EXPECT_EQ(m.files->breaks, row.breaks_left);
    EXPECT_EQ(m.files->calls_made(), row.host_calls);
  }
}

// Function 0Ch discards keys typed ahead, a waiting break key among them,
// and 07h then reads the next byte.
TEST(DosCoreBreaks, TheKeyboardFunctionsDropAWaitingBreak) {
  MemoryDos m(
      HandleNumbers::table,
      [](MemoryFiles& f) {
        f.standard[0] = f.hold("IN", {"xy", HostKind::device}, 0);
      },
      nullptr);
  m.files->breaks = 1;
  m.dos->flush_keyboard();
  EXPECT_EQ(m.files->breaks, 0);
  m.files->breaks = 1;
  EXPECT_EQ(m.dos->flush_and_read_key(), 'x');
  EXPECT_EQ(m.files->breaks, 0);
  uint8_t byte = 0;
  EXPECT_EQ(m.dos->read(standard_input, std::span<uint8_t>(&byte, 1)).value, 1);
  EXPECT_EQ(byte, 'y');
}

}  // namespace
}  // namespace glimro::platform
