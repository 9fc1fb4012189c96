// The built program, run in temporary directories with standard input and
// output redirected: exit status, the exact bytes it writes, and every file
// it leaves, on the work path, the rejection path and real faults.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "generator/command_line.h"
#include "harness/game_fixtures.h"
#include "harness/program_runner.h"
#include "harness/vterm_harness.h"

namespace glimro::e2e {
namespace {

// A sanitizer runtime loads shared libraries and probes memory through
// descriptors of its own, and so does an emulator running the program of
// another machine (qemu-user): either cannot start under the smallest limits.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif

using fixtures::game_bytes;
using fixtures::game_length;
using fixtures::patch_script;
using fixtures::report;

const std::string game = game_bytes(game_length);
const std::string tile_block = fixtures::tile_block_of(game);
const std::string short_game = game_bytes(game_length - 1);

const std::string advice =
    "I canot recognize this executable!\r\n"
    "Possibly you need to PK decompress it?\r\n";

// The tile block as far as the first `n` bytes.
std::string tiles_up_to(size_t n) { return tile_block.substr(0, n); }

enum class Filesystem : uint8_t {
  ordinary,   // the temporary directory's own
  small,      // a tmpfs that has `free_bytes` left once the files are in
  read_only,  // a tmpfs made read-only once the files are in
};

// One run of the program: what the game directory holds before, how the
// program is started, and what it must answer and leave.
struct Case {
  std::string name;
  Listing before;  // regular files, and entries made as they are listed
  Launch launch;
  int status = 1;
  std::string out;
  Listing after;
  std::map<std::string, mode_t> modes = {};  // set on the entries once made
  std::string directory = "game";            // the game directory's name
  mode_t directory_mode = 0755;
  Filesystem filesystem = Filesystem::ordinary;
  size_t free_bytes = 0;
  bool needs_other_owner = false;  // a file only root's mode bits keep from the program
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// A further name of an existing file of the listing, made by populate; it
// lists as the file's bytes.
std::string hard_link_entry(const std::string& target) { return "<hard link to " + target + ">"; }

// Makes the entries of a listing: directories, FIFOs, symbolic and hard
// links as described, everything else a regular file with those bytes.
// Hard links are made last, once what they name is there.
void populate(const fs::path& dir, const Listing& entries) {
  const std::string link_prefix = "<symlink to ";
  const std::string hard_prefix = "<hard link to ";
  auto target_of = [](const std::string& bytes, const std::string& prefix) {
    return bytes.substr(prefix.size(), bytes.size() - prefix.size() - 1);
  };
  for (const auto& [name, bytes] : entries) {
    const fs::path path = dir / name;
    if (bytes == directory_entry) {
      fs::create_directory(path);
    } else if (bytes == fifo_entry) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
    } else if (bytes.rfind(link_prefix, 0) == 0) {
      fs::create_symlink(target_of(bytes, link_prefix), path);
    } else if (bytes.rfind(hard_prefix, 0) != 0) {
      write_file(path, bytes);
    }
  }
  for (const auto& [name, bytes] : entries) {
    if (bytes.rfind(hard_prefix, 0) == 0) {
      ASSERT_EQ(::link((dir / target_of(bytes, hard_prefix)).c_str(), (dir / name).c_str()), 0) << std::strerror(errno);
    }
  }
}

class ProgramRun : public ::testing::TestWithParam<Case> {
 protected:
  void check(const Case& c) {
    if (c.needs_other_owner && !running_as_root()) {
      GTEST_SKIP() << "only root can make a file with write bits that the program's user may not write";
    }
    if (c.launch.open_files && sanitized_build) {
      GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own before the program starts";
    }
    if (c.launch.open_files && *glimro::testing::kEmulator) {
      GTEST_SKIP() << "the emulator (" << glimro::testing::kEmulator << ") needs descriptors of its own";
    }
    const fs::path dir = root_.subdirectory(c.directory);
    size_t mount_size = 1 << 20;
    if (c.filesystem == Filesystem::small) {
      // A tmpfs hands out whole pages.
      const auto page = size_t(::sysconf(_SC_PAGESIZE));
      if (c.free_bytes % page != 0) GTEST_SKIP() << "a tmpfs page of " << page << " bytes cannot leave that room";
      size_t used = 0;
      for (const auto& entry : c.before) used += (entry.second.size() + page - 1) / page * page;
      mount_size = used + c.free_bytes;
    }
    if (c.filesystem != Filesystem::ordinary) {
      if (auto why = root_.mount_tmpfs(dir, mount_size)) GTEST_SKIP() << *why;
    }
    populate(dir, c.before);
    if (HasFatalFailure()) return;
    for (const auto& [name, mode] : c.modes) ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0) << name;
    if (c.filesystem == Filesystem::small) {
      ASSERT_EQ(free_bytes(dir), c.free_bytes) << "the tmpfs left other room";
    }
    ASSERT_EQ(::chmod(dir.c_str(), c.directory_mode), 0);
    if (c.filesystem == Filesystem::read_only) {
      if (auto why = TempDir::remount_read_only(dir)) GTEST_SKIP() << *why;
    }

    const Result run = run_program(GLIMRO_BINARY, dir, c.launch);
    ASSERT_EQ(run.problem, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(same_bytes(run.out, c.out)) << "standard output";
    EXPECT_TRUE(same_bytes(run.err, "")) << "standard error";
    ::chmod(dir.c_str(), 0755);
    EXPECT_TRUE(same_listing(list_directory(dir), c.after));
  }

  TempDir root_;
};

TEST_P(ProgramRun, ExitStatusOutputAndFiles) { check(GetParam()); }

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

Launch typed(std::string bytes, Input kind = Input::file) {
  Launch l;
  l.input = kind;
  l.input_bytes = std::move(bytes);
  return l;
}

Launch with_arguments(std::vector<std::string> arguments) {
  Launch l;
  l.arguments = std::move(arguments);
  return l;
}

Launch open_files(rlim_t limit) {
  Launch l;
  l.open_files = limit;
  return l;
}

Launch file_size(rlim_t limit) {
  Launch l;
  l.file_size = limit;
  return l;
}

Launch unprivileged() {
  Launch l;
  l.unprivileged = true;
  return l;
}

// --- the work path ----------------------------------------------------------

const Listing done = {{"KEEN1.EXE", game}, {"TILES.TLI", tile_block}, {"PAT.TXT", patch_script}};

Case work(std::string name, Listing before, Listing after) {
  Case c{.name = std::move(name),
         .before = std::move(before),
         .launch = {},
         .status = 0,
         .out = "",
         .after = std::move(after)};
  return c;
}

Case work_in(std::string name, std::string directory) {
  Case c = work(std::move(name), {{"KEEN1.EXE", game}}, done);
  c.directory = std::move(directory);
  return c;
}

Case work_with(std::string name, Launch launch) {
  Case c = work(std::move(name), {{"KEEN1.EXE", game}}, done);
  c.launch = std::move(launch);
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    WorkPath, ProgramRun,
    ::testing::Values(
        work("fresh_directory", {{"KEEN1.EXE", game}}, done),
        work("longer_old_outputs_replaced",
             {{"KEEN1.EXE", game}, {"TILES.TLI", std::string(20000, 'x')}, {"PAT.TXT", std::string(500, 'y')}}, done),
        work("shorter_old_outputs_replaced", {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}, {"PAT.TXT", "old"}}, done),
        work_with("arguments_change_nothing", with_arguments({"/?", "TILES.TLI", "", "a b", "-x", "KEEN1.EXE"})),
        work_with("standard_input_from_a_file", typed("\r")),
        work_in("directory_path_with_blanks_plus_comma_dots_and_non_ascii", "Keen 1.34+mods, v1...final \xC3\xA9\xFF"),
        work("exact_name_taken_before_a_case_variant", {{"KEEN1.EXE", game}, {"keen1.exe", short_game}},
             {{"KEEN1.EXE", game}, {"keen1.exe", short_game}, {"TILES.TLI", tile_block}, {"PAT.TXT", patch_script}}),
        // Of several names that differ only in case, the least in byte order.
        work("least_case_variant_taken", {{"Keen1.exe", game}, {"keen1.exe", short_game}},
             {{"Keen1.exe", game}, {"keen1.exe", short_game}, {"TILES.TLI", tile_block}, {"PAT.TXT", patch_script}}),
        work("lower_case_game_found", {{"keen1.exe", game}},
             {{"keen1.exe", game}, {"TILES.TLI", tile_block}, {"PAT.TXT", patch_script}}),
        work("old_lower_case_outputs_replaced_in_place",
             {{"KEEN1.EXE", game}, {"tiles.tli", std::string(9000, 't')}, {"Pat.Txt", "old"}},
             {{"KEEN1.EXE", game}, {"tiles.tli", tile_block}, {"Pat.Txt", patch_script}}),
        work("tiles_to_the_null_device", {{"KEEN1.EXE", game}, {"TILES.TLI", symlink_entry("/dev/null")}},
             {{"KEEN1.EXE", game}, {"TILES.TLI", symlink_entry("/dev/null")}, {"PAT.TXT", patch_script}}),
        [] {
          // DOS's read-only attribute keeps even root from writing, so the
          // game is opened for reading after two refusals.
          Case c = work("read_only_game_is_read", {{"KEEN1.EXE", game}}, done);
          c.modes = {{"KEEN1.EXE", 0444}};
          return c;
        }(),
        work_with("six_descriptors_are_enough", open_files(6))),
    case_name);

// --- the rejection path -----------------------------------------------------

Case rejected(std::string name, Launch launch, std::string pause_output) {
  const Listing files = {{"KEEN1.EXE", short_game}};
  Case c{.name = std::move(name),
         .before = files,
         .launch = std::move(launch),
         .status = 1,
         .out = advice + pause_output,
         .after = files};
  return c;
}

const std::string past_end = report("Input past end of file", "006C");

INSTANTIATE_TEST_SUITE_P(
    RejectionPause, ProgramRun,
    ::testing::Values(
        rejected("enter_at_once", typed("\r"), "? \r\n"), rejected("a_word", typed("hello\r"), "? hello\r\n"),
        rejected("only_the_first_line_is_read", typed("one\rtwo\r"), "? one\r\n"),
        rejected("comma_refused_then_empty_line", typed("a,b\r\r"), "? a,b\r\n\r\nRedo from start\r\n? \r\n"),
        rejected("quoted_comma_accepted", typed("\"a,b\"\r"), "? \"a,b\"\r\n"),
        rejected("quoted_text_and_a_word_refused", typed("\"a\" b\rok\r"),
                 "? \"a\" b\r\n\r\nRedo from start\r\n? ok\r\n"),
        rejected("empty_input", typed(""), "? " + past_end),
        rejected("no_carriage_return", typed("abc"), "? " + past_end),
        rejected("line_feeds_only", typed("abc\nxyz\n"), "? " + past_end),
        rejected("refused_line_then_end_of_input", typed("a,b\r"), "? a,b\r\n\r\nRedo from start\r\n? " + past_end),
        rejected("break_byte",
                 typed("ab\x03"
                       "cd\r"),
                 "? *Break*"),
        rejected("break_at_once", typed("\x03"), "? *Break*"),
        rejected("character_256_beeps", typed(std::string(256, 'a') + "\r"), "? \x07" + std::string(255, 'a') + "\r\n"),
        rejected("backspace", typed("abx\bc\r"), "? abc\r\n"),
        rejected("backspace_at_the_start_removes_the_first", typed("abc\x0b\b\r"), "? bc\r\n"),
        rejected("escape_clears", typed("abc\x1bxy\r"), "? xy\r\n"),
        rejected("tab_to_the_next_multiple_of_eight", typed("a\tb\r"), "? a       b\r\n"),
        rejected("line_feed_does_nothing", typed("a\nb\r"), "? ab\r\n"),
        rejected("zero_byte_types_FE", typed(std::string("a\0b\r", 4)),
                 "? a\xFE"
                 "b\r\n"),
        rejected("end_of_file_byte_is_a_character", typed("a\x1a\r"), "? a\x1a\r\n"),
        rejected("beep_keys", typed("\x07x\x0c\r"), "? \x07\x07x\r\n"),
        rejected("insert_after_home", typed("abc\x0b\x12X\r"), "? Xabc\r\n"),
        rejected("null_device", {}, "? " + past_end),
        rejected("pipe", typed("from a pipe\r", Input::pipe), "? from a pipe\r\n"),
        rejected("empty_pipe", typed("", Input::pipe), "? " + past_end),
        rejected("break_from_a_pipe", typed("x\x03", Input::pipe), "? *Break*")),
    case_name);

Case length_rejected(std::string name, std::optional<size_t> length) {
  Listing before = {{"TILES.TLI", "keep"}, {"PAT.TXT", "old"}};
  if (length) before["KEEN1.EXE"] = game_bytes(*length);
  Listing after = before;
  after["KEEN1.EXE"] = length ? game_bytes(*length) : "";  // a missing game is created empty
  Case c{.name = std::move(name),
         .before = before,
         .launch = typed("\r"),
         .status = 1,
         .out = advice + "? \r\n",
         .after = after};
  return c;
}

INSTANTIATE_TEST_SUITE_P(RejectionLength, ProgramRun,
                         ::testing::Values(length_rejected("one_byte_short", game_length - 1),
                                           length_rejected("one_byte_long", game_length + 1),
                                           length_rejected("same_lower_16_bits", game_length + 65536),
                                           length_rejected("empty", 0),
                                           length_rejected("missing_game_created_empty", std::nullopt),
                                           [] {
                                             Case c = length_rejected("missing_game_nothing_else_made", std::nullopt);
                                             c.before = {};
                                             c.after = {{"KEEN1.EXE", ""}};
                                             return c;
                                           }()),
                         case_name);

// --- faults -----------------------------------------------------------------

const Listing with_old_outputs = {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}, {"PAT.TXT", "old"}};

Case fault(std::string name, Listing before, std::string out, Listing after, Launch launch = {}) {
  Case c{.name = std::move(name),
         .before = std::move(before),
         .launch = std::move(launch),
         .status = 2,
         .out = std::move(out),
         .after = std::move(after)};
  return c;
}

const std::string access_error = "Path/File access error";

INSTANTIATE_TEST_SUITE_P(
    Faults, ProgramRun,
    ::testing::Values(
        fault("game_is_a_directory", {{"KEEN1.EXE", directory_entry}}, report(access_error, "0031"),
              {{"KEEN1.EXE", directory_entry}}),
        fault("tiles_is_a_directory", {{"KEEN1.EXE", game}, {"TILES.TLI", directory_entry}, {"PAT.TXT", "old"}},
              report(access_error, "0086"), {{"KEEN1.EXE", game}, {"TILES.TLI", directory_entry}, {"PAT.TXT", "old"}}),
        // The tiles were opened, never written: the close cuts them to 0.
        fault("script_is_a_directory", {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}, {"PAT.TXT", directory_entry}},
              report(access_error, "009B"), {{"KEEN1.EXE", game}, {"TILES.TLI", ""}, {"PAT.TXT", directory_entry}}),
        [] {
          Case c = fault("read_only_script", with_old_outputs, report(access_error, "009B"),
                         {{"KEEN1.EXE", game}, {"TILES.TLI", ""}, {"PAT.TXT", "old"}});
          c.modes = {{"PAT.TXT", 0444}};
          return c;
        }(),
        [] {
          Case c = fault("read_only_tiles", {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}}, report(access_error, "0086"),
                         {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}});
          c.modes = {{"TILES.TLI", 0444}};
          return c;
        }(),
        // A character device takes its bytes one at a time: the second byte
        // of the first record finds the first one refused.
        fault("tiles_to_a_full_device",
              {{"KEEN1.EXE", game}, {"TILES.TLI", symlink_entry("/dev/full")}, {"PAT.TXT", "old"}},
              report("Device I/O error", "00FB"),
              {{"KEEN1.EXE", game}, {"TILES.TLI", symlink_entry("/dev/full")}, {"PAT.TXT", ""}}),
        fault("tiles_to_a_fifo_nobody_reads", {{"KEEN1.EXE", game}, {"TILES.TLI", fifo_entry}, {"PAT.TXT", "old"}},
              report("Device timeout", "0086"), {{"KEEN1.EXE", game}, {"TILES.TLI", fifo_entry}, {"PAT.TXT", "old"}}),
        fault("three_descriptors_game_cannot_be_opened", with_old_outputs, report(access_error, "0031"),
              with_old_outputs, open_files(3)),
        fault("four_descriptors_tiles_cannot_be_opened", {{"KEEN1.EXE", game}}, report("Too many files", "0086"),
              {{"KEEN1.EXE", game}}, open_files(4)),
        fault("five_descriptors_script_cannot_be_opened", {{"KEEN1.EXE", game}}, report("Too many files", "009B"),
              {{"KEEN1.EXE", game}, {"TILES.TLI", ""}}, open_files(5)),
        // The file size limit cuts the third write-out short: the file keeps
        // what the host wrote of it.
        fault("file_size_limit_short_write", with_old_outputs, report("Disk full", "00FB"),
              {{"KEEN1.EXE", game}, {"TILES.TLI", tiles_up_to(1124)}, {"PAT.TXT", ""}}, file_size(1124)),
        [] {
          // Room for eight write-outs: the ninth writes nothing.
          Case c = fault("full_disk_during_the_tiles", {{"KEEN1.EXE", game}}, report("Disk full", "00FB"),
                         {{"KEEN1.EXE", game}, {"TILES.TLI", tiles_up_to(4096)}, {"PAT.TXT", ""}});
          c.filesystem = Filesystem::small;
          c.free_bytes = 4096;
          return c;
        }(),
        [] {
          // Room for the tiles only: the script's one write at the close
          // writes nothing.
          Case c = fault("full_disk_at_the_script", {{"KEEN1.EXE", game}}, report("Disk full", "00A5"),
                         {{"KEEN1.EXE", game}, {"TILES.TLI", tile_block}, {"PAT.TXT", ""}});
          c.filesystem = Filesystem::small;
          c.free_bytes = 8192;
          return c;
        }(),
        [] {
          Case c = fault("read_only_disk_tiles_cannot_be_created", {{"KEEN1.EXE", game}},
                         report("Permission denied", "0086"), {{"KEEN1.EXE", game}});
          c.filesystem = Filesystem::read_only;
          return c;
        }(),
        [] {
          // The tiles open, and their close at the end meets the write
          // protection once more.
          Case c = fault("read_only_disk_script_cannot_be_created", {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}},
                         report("Permission denied", "009B") + report("Permission denied", "009B"),
                         {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}});
          c.filesystem = Filesystem::read_only;
          return c;
        }(),
        [] {
          // Everything opens and the game is read; the cut of the first
          // write-out meets the write protection and loses its bytes, so the
          // close of the tiles has nothing left to write; the script's close
          // meets it again.
          Case c = fault("read_only_disk_with_all_files", with_old_outputs,
                         report("Permission denied", "00FB") + report("Permission denied", "00FB"), with_old_outputs);
          c.filesystem = Filesystem::read_only;
          return c;
        }()),
    case_name);

// --- one file under two names --------------------------------------------

// An output file that is another name of the game, or the script another
// name of the tile file, is "File already open" at its open: the game is
// never written, and what was opened before is closed as usual (the tile
// file, never written, is cut to length 0).
Case two_names(std::string name, Listing before, std::string out, Listing after) {
  return fault(std::move(name), std::move(before), std::move(out), std::move(after));
}

const std::string already_open = "File already open";

INSTANTIATE_TEST_SUITE_P(
    TwoNames, ProgramRun,
    ::testing::Values(
        two_names("tiles_symbolic_link_to_the_game",
                  {{"KEEN1.EXE", game}, {"TILES.TLI", symlink_entry("KEEN1.EXE")}, {"PAT.TXT", "old"}},
                  report(already_open, "0086"),
                  {{"KEEN1.EXE", game}, {"TILES.TLI", symlink_entry("KEEN1.EXE")}, {"PAT.TXT", "old"}}),
        two_names("tiles_hard_link_to_the_game",
                  {{"KEEN1.EXE", game}, {"TILES.TLI", hard_link_entry("KEEN1.EXE")}, {"PAT.TXT", "old"}},
                  report(already_open, "0086"), {{"KEEN1.EXE", game}, {"TILES.TLI", game}, {"PAT.TXT", "old"}}),
        two_names("script_symbolic_link_to_the_game",
                  {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}, {"PAT.TXT", symlink_entry("KEEN1.EXE")}},
                  report(already_open, "009B"),
                  {{"KEEN1.EXE", game}, {"TILES.TLI", ""}, {"PAT.TXT", symlink_entry("KEEN1.EXE")}}),
        two_names("script_hard_link_to_the_game",
                  {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}, {"PAT.TXT", hard_link_entry("KEEN1.EXE")}},
                  report(already_open, "009B"), {{"KEEN1.EXE", game}, {"TILES.TLI", ""}, {"PAT.TXT", game}}),
        two_names("script_symbolic_link_to_the_tiles",
                  {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}, {"PAT.TXT", symlink_entry("TILES.TLI")}},
                  report(already_open, "009B"),
                  {{"KEEN1.EXE", game}, {"TILES.TLI", ""}, {"PAT.TXT", symlink_entry("TILES.TLI")}}),
        two_names("script_hard_link_to_the_tiles",
                  {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}, {"PAT.TXT", hard_link_entry("TILES.TLI")}},
                  report(already_open, "009B"), {{"KEEN1.EXE", game}, {"TILES.TLI", ""}, {"PAT.TXT", ""}}),
        two_names("lower_case_tiles_hard_link_to_the_game",
                  {{"KEEN1.EXE", game}, {"tiles.tli", hard_link_entry("KEEN1.EXE")}}, report(already_open, "0086"),
                  {{"KEEN1.EXE", game}, {"tiles.tli", game}}),
        two_names("lower_case_tiles_symbolic_link_to_the_game",
                  {{"KEEN1.EXE", game}, {"tiles.tli", symlink_entry("KEEN1.EXE")}}, report(already_open, "0086"),
                  {{"KEEN1.EXE", game}, {"tiles.tli", symlink_entry("KEEN1.EXE")}}),
        // Both outputs on the null device are no file held twice.
        [] {
          Case c = work(
              "both_outputs_to_the_null_device",
              {{"KEEN1.EXE", game}, {"TILES.TLI", symlink_entry("/dev/null")}, {"PAT.TXT", symlink_entry("/dev/null")}},
              {{"KEEN1.EXE", game},
               {"TILES.TLI", symlink_entry("/dev/null")},
               {"PAT.TXT", symlink_entry("/dev/null")}});
          return c;
        }()),
    case_name);

// --- another user's permissions ---------------------------------------------

Case as_user(std::string name, Listing before, std::string out, Listing after, mode_t directory_mode) {
  Case c = fault(std::move(name), std::move(before), std::move(out), std::move(after), unprivileged());
  c.directory_mode = directory_mode;
  return c;
}

INSTANTIATE_TEST_SUITE_P(Permissions, ProgramRun,
                         ::testing::Values(
                             as_user("directory_not_writable_tiles_cannot_be_created", {{"KEEN1.EXE", game}},
                                     report(access_error, "0086"), {{"KEEN1.EXE", game}}, 0555),
                             as_user("directory_not_writable_game_cannot_be_created", {}, report(access_error, "0031"),
                                     {}, 0555),
                             [] {
                               Case c = as_user("game_not_readable", {{"KEEN1.EXE", game}},
                                                report(access_error, "0031"), {{"KEEN1.EXE", game}}, 0777);
                               c.modes = {{"KEEN1.EXE", 0000}};
                               return c;
                             }(),
                             [] {
                               // Refused for reading and writing, then for writing, the game is
                               // opened for reading.
                               Case c = as_user("game_not_writable_is_read", {{"KEEN1.EXE", game}}, "", done, 0777);
                               c.status = 0;
                               c.needs_other_owner = true;
                               return c;
                             }(),
                             [] {
                               Case c = as_user("tiles_not_writable", {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}},
                                                report(access_error, "0086"),
                                                {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}}, 0777);
                               c.needs_other_owner = true;
                               return c;
                             }(),
                             [] {
                               Case c = as_user("script_not_writable", {{"KEEN1.EXE", game}, {"PAT.TXT", "old"}},
                                                report(access_error, "009B"),
                                                {{"KEEN1.EXE", game}, {"TILES.TLI", ""}, {"PAT.TXT", "old"}}, 0777);
                               c.needs_other_owner = true;
                               return c;
                             }()),
                         case_name);

// --- standard handles that are not open -----------------------------------

// A DOS program always starts with its standard handles open, so a file it
// opens never becomes its standard input or output. Started without them, the
// program must neither read the game as typed keys nor write its console
// output into one of its files.
Case without(std::string name, Input input, bool output_closed, Listing before, int status, Listing after) {
  Case c{.name = std::move(name),
         .before = std::move(before),
         .launch = {},
         .status = status,
         .out = "",
         .after = std::move(after)};
  c.launch.input = input;
  c.launch.input_bytes = "\r";
  c.launch.output_closed = output_closed;
  return c;
}

const Listing typed_game = {{"KEEN1.EXE", "abc\rdef"}};

INSTANTIATE_TEST_SUITE_P(
    ClosedStandardHandles, ProgramRun,
    ::testing::Values(
        [] {
          // As from NUL: no byte to read, so the pause meets the end of input.
          Case c = without("no_input_the_game_is_not_typed", Input::closed, false, typed_game, 1, typed_game);
          c.out = advice + "? " + past_end;
          return c;
        }(),
        without("no_output_the_advice_stays_out_of_the_game", Input::file, true, typed_game, 1, typed_game),
        without("no_output_the_report_stays_out_of_the_game", Input::null_device, true,
                {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}, {"PAT.TXT", directory_entry}}, 2,
                {{"KEEN1.EXE", game}, {"TILES.TLI", ""}, {"PAT.TXT", directory_entry}}),
        without("neither_the_work_path_completes", Input::closed, true, {{"KEEN1.EXE", game}}, 0, done),
        without("neither_the_game_is_rejected_unchanged", Input::closed, true, typed_game, 1, typed_game)),
    case_name);

// --- --help and --version -------------------------------------------------

// As the sole argument, --help prints the usage and --version the version,
// both with status 0 and no file touched (no KEEN1.EXE made where there was
// none); every other argument list, these two among others included, is
// ignored as the original ignored its command line.
const char* const help_words[] = {"glimro", "--help", nullptr};
const char* const version_words[] = {"glimro", "--version", nullptr};
const std::string usage(*generator::informational_text(2, help_words));
const std::string version_line(*generator::informational_text(2, version_words));

Case with_words(std::string name, std::vector<std::string> words, Listing before, std::string out, int status,
                Listing after) {
  Case c{.name = std::move(name),
         .before = std::move(before),
         .launch = with_arguments(std::move(words)),
         .status = status,
         .out = std::move(out),
         .after = std::move(after)};
  return c;
}

const Listing short_game_only = {{"KEEN1.EXE", short_game}};
const Listing game_and_old_outputs = {{"KEEN1.EXE", game}, {"TILES.TLI", "12345"}, {"PAT.TXT", "old"}};

INSTANTIATE_TEST_SUITE_P(
    Arguments, ProgramRun,
    ::testing::Values(
        with_words("help_in_an_empty_directory", {"--help"}, {}, usage, 0, {}),
        with_words("help_beside_the_game", {"--help"}, game_and_old_outputs, usage, 0, game_and_old_outputs),
        with_words("version_in_an_empty_directory", {"--version"}, {}, version_line, 0, {}),
        with_words("version_beside_the_game", {"--version"}, game_and_old_outputs, version_line, 0,
                   game_and_old_outputs),
        with_words("help_with_another_argument_is_ignored", {"--help", "x"}, {}, advice + "? " + past_end, 1,
                   {{"KEEN1.EXE", ""}}),
        with_words("version_after_another_argument_is_ignored", {"x", "--version"}, {{"KEEN1.EXE", game}}, "", 0, done),
        with_words("both_together_are_ignored", {"--version", "--help"}, short_game_only, advice + "? " + past_end, 1,
                   short_game_only),
        with_words("short_option_is_ignored", {"-h"}, {{"KEEN1.EXE", game}}, "", 0, done),
        with_words("upper_case_is_ignored", {"--HELP"}, short_game_only, advice + "? " + past_end, 1, short_game_only),
        [] {
          // Standard output that takes nothing: the usage is lost, and the
          // status says so.
          Case c = with_words("help_with_standard_output_closed", {"--help"}, {}, "", 2, {});
          c.launch.output_closed = true;
          return c;
        }()),
    case_name);

// --- a long session at the pause -------------------------------------------

// FNV-1a, 64 bits: a long output recorded as a number.
uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 0xCBF29CE484222325u;
  for (char c : bytes) h = (h ^ uint8_t(c)) * 0x100000001B3u;
  return h;
}

// 10,001 refused lines on a redirected standard input, then its end: a,b;
// every seventh a line with two beep keys (written straight to standard
// output while the line is read, before the line itself); every hundredth
// one of 302 characters, whose last 47 beep. The bytes are those the
// program wrote when every character went out in a write of its own,
// recorded from it: their length, their hash, their start and their end.
TEST(ProgramLongPause, EveryByteInItsPlace) {
  std::string input;
  for (int i = 0; i < 10001; ++i) {
    if (i % 100 == 99) {
      input += "a," + std::string(300, 'b') + "\r";
    } else if (i % 7 == 3) {
      input += "x\x07,\x0cy\r";
    } else {
      input += "a,b\r";
    }
  }
  TempDir root;
  const fs::path dir = root.subdirectory("game");
  write_file(dir / "KEEN1.EXE", short_game);
  const Result run = run_program(GLIMRO_BINARY, dir, typed(input));
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 1);
  const std::string head = advice +
                           "? a,b\r\n\r\nRedo from start\r\n? a,b\r\n\r\nRedo from start\r\n? a,b\r\n\r\nRedo from "
                           "start\r\n? \x07\x07x,y\r\n\r\nRedo from start\r\n";
  const std::string tail =
      std::string(5, 'b') + "\r\n\r\nRedo from start\r\n? a,b\r\n\r\nRedo from start\r\n? " + past_end;
  EXPECT_EQ(run.out.size(), 292898u);
  EXPECT_TRUE(same_bytes(run.out.substr(0, head.size()), head));
  EXPECT_TRUE(same_bytes(run.out.substr(run.out.size() - std::min(run.out.size(), tail.size())), tail));
  EXPECT_EQ(fnv1a(run.out), 0x098D284FA1E46DFBu);
}

// --- another process making an output a link to the game ------------------

// What another process makes of an output's name while the program runs:
// another name of the game, again and again, removed each time.
struct Racer {
  std::string name;
  std::string output;  // the name raced
  bool symbolic;       // a symbolic link to the game, else a hard one
  std::string offset;  // where the program opens that output
};

std::ostream& operator<<(std::ostream& os, const Racer& r) { return os << r.name; }

// A child process that makes the output's name a link to the game and
// removes it again as fast as it can, until it is killed.
class LinkRacer {
 public:
  LinkRacer(const fs::path& dir, const Racer& racer) {
    const std::string name = (dir / racer.output).string();
    const std::string target = racer.symbolic ? "KEEN1.EXE" : (dir / "KEEN1.EXE").string();
    pid_ = ::fork();
    if (pid_ != 0) return;
    while (true) {
      if (racer.symbolic) {
        (void)::symlink(target.c_str(), name.c_str());
      } else {
        (void)::link(target.c_str(), name.c_str());
      }
      (void)::unlink(name.c_str());
    }
  }
  ~LinkRacer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  LinkRacer(const LinkRacer&) = delete;
  LinkRacer& operator=(const LinkRacer&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

class ProgramRacedByALink : public ::testing::TestWithParam<Racer> {};

// Whatever moment the link comes or goes, the file it names is never cut
// or written: the program either writes its own new file or reports the
// file already open, or one of the refusals a name that comes and goes
// meets (gone between the create and the open; there for each attempt to
// make it and gone for each to open it). Without the check before the cut,
// one run in three or more cuts the game.
TEST_P(ProgramRacedByALink, NeverCutsTheFileTheLinkNames) {
  const Racer& racer = GetParam();
  TempDir root;
  const fs::path dir = root.subdirectory("game");
  write_file(dir / "KEEN1.EXE", game);
  const std::vector<std::string> answers = {"", report(already_open, racer.offset),
                                            report("File not found", racer.offset),
                                            report("Path/File access error", racer.offset)};
  LinkRacer links(dir, racer);
  ASSERT_TRUE(links.started()) << std::strerror(errno);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
  int runs = 0;
  int refused = 0;
  while (std::chrono::steady_clock::now() < until || runs < 20) {
    const Result run = run_program(GLIMRO_BINARY, dir, {});
    ++runs;
    ASSERT_EQ(run.problem, "");
    ASSERT_EQ(run.status, run.out.empty() ? 0 : 2) << escaped(run.out, 0, 200);
    ASSERT_NE(std::find(answers.begin(), answers.end(), run.out), answers.end()) << escaped(run.out, 0, 200);
    if (run.out == answers[1]) ++refused;
    ASSERT_TRUE(same_bytes(read_file(dir / "KEEN1.EXE").value_or("<gone>"), game)) << "after run " << runs;
  }
  RecordProperty("runs", runs);
  RecordProperty("already_open", refused);
}

INSTANTIATE_TEST_SUITE_P(Links, ProgramRacedByALink,
                         ::testing::Values(Racer{"tiles_hard_link", "TILES.TLI", false, "0086"},
                                           Racer{"tiles_symbolic_link", "TILES.TLI", true, "0086"},
                                           Racer{"script_hard_link", "PAT.TXT", false, "009B"},
                                           Racer{"script_symbolic_link", "PAT.TXT", true, "009B"}),
                         [](const auto& info) { return info.param.name; });

// --- a FIFO that is read ----------------------------------------------------

// A FIFO stands in for TILES.TLI and a reader collects what comes out of it:
// a character device gets its bytes one at a time, the last at the close.
TEST(ProgramFifo, ReaderGetsTheWholeTileBlock) {
  TempDir root;
  const fs::path dir = root.subdirectory("game");
  write_file(dir / "KEEN1.EXE", game);
  ASSERT_EQ(::mkfifo((dir / "TILES.TLI").c_str(), 0644), 0) << std::strerror(errno);
  // Opened before the program starts, so that its open finds a reader; the
  // pipe holds far more than the block, so the writer never waits.
  const int reader = ::open((dir / "TILES.TLI").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);

  const Result run = run_program(GLIMRO_BINARY, dir, {});
  std::string received;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(reader, chunk, sizeof chunk)) > 0) received.append(chunk, size_t(got));
  ::close(reader);

  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(same_bytes(run.out, ""));
  EXPECT_TRUE(same_bytes(received, tile_block));
  EXPECT_TRUE(
      same_listing(list_directory(dir), {{"KEEN1.EXE", game}, {"TILES.TLI", fifo_entry}, {"PAT.TXT", patch_script}}));
}

// --- a game past 4 GiB -----------------------------------------------------

// DOS counts lengths in 32 bits, and a length it cannot hold is not the
// game's: 4 GiB + 100,644 bytes is rejected like any other length, and the
// file is left as it was.
TEST(ProgramHugeGame, PastFourGibIsRejectedLikeAnyOtherLength) {
  TempDir root;
  const fs::path dir = root.subdirectory("game");
  const fs::path path = dir / "KEEN1.EXE";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const int made = ::ftruncate(fd, (off_t(1) << 32) + off_t(game_length));
  const int why = errno;
  ::close(fd);
  if (made != 0) GTEST_SKIP() << "this filesystem holds no sparse file of 4 GiB: " << std::strerror(why);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  const Result run = run_program(GLIMRO_BINARY, dir, typed("\r"));
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(same_bytes(run.out, advice + "? \r\n"));
  EXPECT_TRUE(same_bytes(run.err, ""));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_blocks, before.st_blocks);  // nothing written into it
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"KEEN1.EXE"});
}

// --- a standard output that answers "try again" ---------------------------

// What a terminal shows as text, its control sequences taken out.
std::string text_of(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      text.push_back(bytes[i]);
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && (uint8_t(bytes[i]) < 0x40 || uint8_t(bytes[i]) > 0x7E)) ++i;
    } else {
      ++i;
    }
  }
  return text;
}

// Standard output non-blocking and full when the program starts, its
// reader late: every byte is written all the same, as DOS waited for the
// device, the console's gathered output and the report alike.
TEST(ProgramSlowOutput, EveryByteWaitsForTheDevice) {
  struct Row {
    const char* what;
    bool terminal;
    Listing before;
    std::string input;
    int status;
    std::string out;  // on a terminal: the text it shows
  };
  // clang-format off
  const Row rows[] = {
      {"the report to a pipe", false, {{"KEEN1.EXE", directory_entry}}, "", 2, report(access_error, "0031")},
      {"the advice and the prompt to a pipe", false, {{"KEEN1.EXE", short_game}}, "typed\r", 1,
       advice + "? typed\r\n"},
      {"the report to a terminal", true, {{"KEEN1.EXE", directory_entry}}, "", 2,
       fixtures::report_line(access_error, "1000:0031")},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir root;
    const fs::path dir = root.subdirectory("game");
    populate(dir, row.before);
    Launch launch = typed(row.input);
    launch.slow_output = SlowReader{row.terminal, std::chrono::milliseconds(300)};
    const Result run = run_program(GLIMRO_BINARY, dir, launch);
    ASSERT_EQ(run.problem, "");
    EXPECT_EQ(run.status, row.status);
    if (row.terminal) {
      EXPECT_NE(text_of(run.out).find(row.out), std::string::npos) << escaped(run.out, 0, run.out.size());
    } else {
      EXPECT_TRUE(same_bytes(run.out, row.out));
    }
  }
}

// --- break keys with both standard streams redirected ---------------------

// The program in a session of its own whose controlling terminal is a
// pseudo-terminal, as from a shell, with standard input a FIFO that the
// test writes to and standard output a file: the terminal's Ctrl-C is then
// SIGINT. Break keys act only at the pause, where they lead to the break
// end; anywhere else they change nothing.
class BreakKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    game_dir_ = root_.subdirectory("game");
    streams_ = root_.subdirectory("streams");
    input_ = streams_ / "in";
    ASSERT_EQ(::mkfifo(input_.c_str(), 0644), 0) << std::strerror(errno);
    // Held open for writing, so that the program's reads wait instead of
    // meeting the end.
    writer_ = ::open(input_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer_, 0) << std::strerror(errno);
  }
  void TearDown() override {
    if (writer_ >= 0) ::close(writer_);
  }

  glimro::testing::Launch launch(bool terminal_output = false) const {
    glimro::testing::Launch l;
    l.argv = {GLIMRO_BINARY};
    l.directory = game_dir_.string();
    l.stdin_file = input_.string();
    if (!terminal_output) l.stdout_file = (streams_ / "out").string();
    l.stderr_file = (streams_ / "err").string();
    return l;
  }
  void type(const std::string& bytes) const {
    ASSERT_EQ(::write(writer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  std::string out() const { return read_file(streams_ / "out").value_or(""); }

  TempDir root_;
  fs::path game_dir_;
  fs::path streams_;
  fs::path input_;
  int writer_ = -1;
};

enum class Interrupt : uint8_t { typed, signalled };

TEST_F(BreakKeys, AtThePauseTheyLeadToTheBreakEnd) {
  struct Row {
    const char* what;
    std::string typed_before;
    Interrupt how;
  };
  // clang-format off
  const Row rows[] = {
      {"Ctrl-C on the terminal", "", Interrupt::typed},
      {"SIGINT from another program", "", Interrupt::signalled},
      {"Ctrl-C after part of a line", "abc", Interrupt::typed},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    write_file(game_dir_ / "KEEN1.EXE", short_game);
    glimro::testing::PtyTerminal t(24, 80);
    t.start(launch());
    if (!row.typed_before.empty()) type(row.typed_before);
    ASSERT_TRUE(t.wait_until([&] { return out() == advice + "? "; })) << escaped(out(), 0, 200);
    // The pause is reading now: give it the time to wait for the next byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (row.how == Interrupt::typed) {
      t.send("\x03");
    } else {
      t.signal(SIGINT);
    }
    const auto end = t.wait_exit();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited) << "ended by signal " << end->signal;
    EXPECT_EQ(end->code, 1);
    EXPECT_TRUE(same_bytes(out(), advice + "? *Break*"));
    EXPECT_TRUE(same_listing(list_directory(game_dir_), {{"KEEN1.EXE", short_game}}));
  }
}

// Started with SIGINT ignored, as a background job is, the program leaves
// it so: Ctrl-C does nothing, and the pause goes on to read its line.
TEST_F(BreakKeys, IgnoredWhenTheProgramWasStartedWithThemIgnored) {
  write_file(game_dir_ / "KEEN1.EXE", short_game);
  glimro::testing::PtyTerminal t(24, 80);
  glimro::testing::Launch l = launch();
  l.ignored_signals = {SIGINT};
  t.start(l);
  ASSERT_TRUE(t.wait_until([&] { return out() == advice + "? "; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  t.send("\x03");
  t.signal(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(t.running());
  type("ok\r");
  const auto end = t.wait_exit();
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(end->exited);
  EXPECT_EQ(end->code, 1);
  EXPECT_TRUE(same_bytes(out(), advice + "? ok\r\n"));
}

// During the work path a break key changes nothing, even one that
// interrupts a write that waits: here the tile file is a FIFO whose reader
// lags, so the program is caught writing the tiles; the run then completes.
TEST_F(BreakKeys, DuringTheWorkPathTheyChangeNothing) {
  write_file(game_dir_ / "KEEN1.EXE", game);
  write_file(game_dir_ / "PAT.TXT", "old");
  const fs::path fifo = game_dir_ / "TILES.TLI";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  const int room = ::fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(room, 0) << std::strerror(errno);
  ASSERT_LT(size_t(room), tile_block.size());

  glimro::testing::PtyTerminal t(24, 80);
  t.start(launch());
  // The FIFO full: the program waits in a write of the tiles.
  auto held = [&] {
    int bytes = 0;
    return ::ioctl(reader, FIONREAD, &bytes) == 0 && bytes == room;
  };
  ASSERT_TRUE(t.wait_until(held));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  t.send("\x03");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  t.signal(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(t.running());

  std::string received;
  auto drained = [&] {
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(reader, chunk, sizeof chunk)) > 0) received.append(chunk, size_t(got));
    return !t.running();
  };
  ASSERT_TRUE(t.wait_until(drained));
  drained();
  ::close(reader);
  const auto end = t.wait_exit();
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(end->exited) << "ended by signal " << end->signal;
  EXPECT_EQ(end->code, 0);
  EXPECT_TRUE(same_bytes(received, tile_block));
  EXPECT_TRUE(same_bytes(out(), ""));
  EXPECT_TRUE(same_listing(list_directory(game_dir_),
                           {{"KEEN1.EXE", game}, {"TILES.TLI", fifo_entry}, {"PAT.TXT", patch_script}}));
}

// A signal that ends the program at the pause ends it by that signal, with
// standard output a file holding what the program had written, once: with
// the terminal as standard input its modes are put back too.
TEST_F(BreakKeys, ASignalThatEndsItAtThePauseLeavesTheOutputWritten) {
  for (const bool terminal_input : {false, true}) {
    SCOPED_TRACE(terminal_input ? "standard input the terminal" : "both streams redirected");
    write_file(game_dir_ / "KEEN1.EXE", short_game);
    glimro::testing::PtyTerminal t(24, 80);
    glimro::testing::Launch l = launch();
    if (terminal_input) l.stdin_file.reset();
    t.start(l);
    ASSERT_TRUE(t.wait_until([&] { return out() == advice + "? "; })) << escaped(out(), 0, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.signal(SIGTERM);
    const auto end = t.wait_exit();
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->exited);
    EXPECT_EQ(end->signal, SIGTERM);
    EXPECT_TRUE(same_bytes(out(), advice + "? "));
    EXPECT_EQ(t.modes_changed(), "");
  }
}

// With a terminal open (standard output here), the terminal's Ctrl-C is a
// key, so a SIGINT can only come from another program, as a SIGTERM does:
// the program puts the terminal back and ends by it.
TEST_F(BreakKeys, WithATerminalOpenSigintFromAnotherProgramEndsIt) {
  write_file(game_dir_ / "KEEN1.EXE", short_game);
  glimro::testing::PtyTerminal t(24, 80);
  t.start(launch(true));
  // The terminal is open once the program asks where its cursor is.
  ASSERT_TRUE(t.wait_until([&] { return t.output().find("\x1b[6n") != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(t.running());
  t.signal(SIGINT);
  const auto end = t.wait_exit();
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->exited);
  EXPECT_EQ(end->signal, SIGINT);
  EXPECT_EQ(t.modes_changed(), "");
  EXPECT_TRUE(same_listing(list_directory(game_dir_), {{"KEEN1.EXE", short_game}}));
}

}  // namespace
}  // namespace glimro::e2e
