// The POSIX DOS layer against real files, directories, devices and faults,
// in a fresh temporary directory that stands as the root of drive C:.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/files.h"
#include "harness/dos_outcomes.h"
#include "harness/emulator.h"

namespace glimro::platform {
namespace {

namespace fs = std::filesystem;

// The result is a view of `text`, not a copy, so the text must outlive the call it is passed to.
// The length comes from the view, so a zero byte inside is counted like the rest.
std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Reads through the host's own stream and not through `dos_`, so it checks the layer
// independently. A file that cannot be opened gives an empty string, the same as an empty file.
std::string host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The assertions here end only this helper: the calling test goes on after a failure. Missing
// parent directories are made first, so "games/id/x.dat" needs no earlier step.
void put_file(const std::string& path, std::string_view content, mode_t mode = 0644) {
  const fs::path parent = fs::path(path).parent_path();
  // A bare name such as "FILE.DAT" has an empty parent path, which names no directory to make.
  if (!parent.empty()) fs::create_directories(parent);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
  // The mode is set after the content is written, through the descriptor already open for writing,
  // so that even a file of mode 0444 or 0000 can be filled. Unlike the mode given to open,
  // fchmod's is not cut down by the umask.
  ASSERT_EQ(::fchmod(fd, mode), 0);
  ::close(fd);
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A directory is listed in no set order. Sorting by byte value makes the result comparable with
  // a written list, in which capitals come first: "Tiles.Tli" before "pat.txt".
  std::sort(names.begin(), names.end());
  return names;
}

// Everything the handle gives until the end of the file.
std::string read_to_end(Dos& dos, Handle handle) {
  std::string all;
  // A small odd size makes longer contents take several reads, so that the file pointer's advance
  // is tested too: 256 bytes come as 36 reads of 7, one of 4, and a last one of 0 that marks the
  // end.
  uint8_t chunk[7];
  while (true) {
    const Answer<uint16_t> got = dos.read(handle, chunk);
    EXPECT_TRUE(got.ok());
    // An error also ends the loop, after the failure is recorded; a handle that keeps failing
    // would otherwise be read for ever.
    if (!got.ok() || got.value == 0) return all;
    all.append(reinterpret_cast<const char*>(chunk), got.value);
  }
}

using glimro::testing::describe;
using glimro::testing::error;

// Runs `body` in a child process and answers what it returned; for what must
// not touch this process (its limits, its user, its standard handles).
std::string in_child(const std::function<std::string()>& body) {
  // The child's answer comes back through this pipe. Expectations that fail in the child are
  // counted only in its own copy of the test state, so a body reports by the string it returns and
  // the parent compares that.
  int link[2];
  if (::pipe(link) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(link[0]);
    // The body runs to its end here, its objects destroyed, before the answer is sent. The child
    // then leaves by _exit, which runs neither the fixture's TearDown nor the exit handlers copied
    // from the parent; TearDown would delete the directory the parent still uses.
    const std::string result = body();
    const ssize_t ignored = ::write(link[1], result.data(), result.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(link[1]);
  // The parent has closed its own writing end first, or the read below would never meet the end of
  // the pipe. It reads to that end before it waits for the child, so a child with a long answer is
  // not stuck on a full pipe while the parent waits for it.
  std::string result;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(link[0], buffer, sizeof buffer)) > 0) result.append(buffer, size_t(got));
  ::close(link[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal, such as the alarm some bodies set, fails here whatever part of an
  // answer it sent.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return result;
}

// Gives each test a temporary directory of its own as the current one, and a DOS over it. The
// layer resolves paths against the current directory at the time of each call, so a test may
// change directory after `dos_` is made. That directory belongs to the whole process: two of these
// tests cannot run at once in one process.
class PosixDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/glimro-posix-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);  // the unprivileged user must enter it
    // A descriptor on the old directory lets TearDown return there without knowing its path. It
    // stays -1 when an earlier assertion ends SetUp, and TearDown, which gtest runs even then,
    // checks for that.
    previous_ = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(previous_, 0);
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    // Without a console, make_posix_dos does not ask whether the standard handles are terminals,
    // so the results do not depend on where the tests are started from.
    dos_ = make_posix_dos(nullptr);
    // With the hook set, the tests see a hardware fault as a critical error with its code; with it
    // off, they expect the plain error fail_on_int24 instead.
    dos_->set_critical_hook(true);
  }

  void TearDown() override {
    dos_.reset();
    // Mounts go before the directory is removed, since a mount point cannot be deleted. The last
    // made goes first, in case one lies inside another, and MNT_DETACH takes a mount away even
    // while something in it is still in use.
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) ::umount2(mount->c_str(), MNT_DETACH);
    if (previous_ >= 0) {
      // The process leaves the directory before it is deleted. The removal below still finds it,
      // because `root_` is an absolute path.
      EXPECT_EQ(::fchdir(previous_), 0);
      ::close(previous_);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A fresh directory below the root, made the current one (drive C:).
  void enter(const std::string& name) {
    // The path is built from `root_` and not from the current directory, so repeated calls make
    // neighbours ("row1", "row2") and not nested directories. The name must be new: mkdir fails on
    // one that exists.
    const std::string path = root_ + "/" + name;
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << std::strerror(errno);
    ASSERT_EQ(::chdir(path.c_str()), 0);
  }

  // A small tmpfs on `dir` (made here), private to this test process where
  // the host allows a mount namespace. False when mounting is not allowed.
  bool mount_tmpfs(const std::string& dir, const std::string& options) {
    if (::geteuid() != 0) return false;
    // Being static, this runs once per process, however many tests mount something. The mounts are
    // made private only if unshare succeeded; otherwise that call would change how mounts spread
    // in the host's own namespace. A failure is not fatal: the tmpfs is then mounted in the
    // namespace at hand, and TearDown takes it away.
    static const bool private_mounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    (void)private_mounts;
    // TearDown and the read-only remount use this path later, so it must not depend on the current
    // directory.
    const std::string path = fs::absolute(dir).string();
    if (::mkdir(path.c_str(), 0755) != 0) return false;
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    // Recorded only once the mount has succeeded, so TearDown unmounts nothing that was not
    // mounted here.
    mounts_.push_back(path);
    return true;
  }

  // Uses EXPECT because gtest's ASSERT works only in functions that return void. After a failed
  // open the test therefore goes on with whatever value the answer holds.
  Handle open_ok(std::string_view path, uint8_t access_code) {
    const Answer<Handle> opened = dos_->open(path, access_code);
    EXPECT_EQ(describe(opened.outcome), "ok") << path;
    return opened.value;
  }

  // An existing file of that name is cut to nothing by this, as DOS's create does. Bit 0 of
  // `attribute` is the read-only attribute.
  Handle create_ok(std::string_view path, uint8_t attribute = 0) {
    const Answer<Handle> made = dos_->create(path, attribute);
    EXPECT_EQ(describe(made.outcome), "ok") << path;
    return made.value;
  }

  std::string root_;
  int previous_ = -1;
  std::vector<std::string> mounts_;
  std::unique_ptr<Dos> dos_;
};

TEST_F(PosixDosTest, AnswersAsDosFiveOnDriveCWithTheHostDirectoryAsRoot) {
  // A game directory whose host path no DOS name could hold.
  enter("my game+1,2...v\xC3\xA9\xFF");
  // The file is lower-case on the host and opened below in capitals, so this test also passes
  // through the search for a name in another case.
  put_file("keen1.exe", "game");
  const Version version = dos_->version();
  EXPECT_EQ(version.major, 5);
  EXPECT_EQ(version.minor, 0);
  // Drives are counted in two ways here. The current drive is counted from A: = 0, so C: is 2.
  // current_directory takes 0 for the current drive and counts from A: = 1, so 0 and 3 both mean
  // C:, and 1 means A:, which does not exist.
  EXPECT_EQ(dos_->current_drive(), 2);
  for (const uint8_t drive : {0, 3}) {
    const Answer<std::string> directory = dos_->current_directory(drive);
    EXPECT_TRUE(directory.ok());
    // The root directory is reported as an empty string, without the leading backslash.
    EXPECT_EQ(directory.value, "");
  }
  EXPECT_EQ(describe(dos_->current_directory(1).outcome), error(dos_error::invalid_drive));
  const Handle handle = open_ok("C:\\KEEN1.EXE", access::read_write);
  EXPECT_EQ(read_to_end(*dos_, handle), "game");
  EXPECT_TRUE(dos_->close(handle).ok());
  EXPECT_FALSE(dos_->break_checking());
  dos_->set_break_checking(true);
  EXPECT_TRUE(dos_->break_checking());
  EXPECT_TRUE(dos_->disk_reset().ok());
}

TEST_F(PosixDosTest, MovesEveryByteValueUntranslated) {
  std::string all;
  // The values include CR, LF, 1Ah and zero, the bytes that a text mode or a C string would change
  // or stop at.
  for (int value = 0; value < 256; ++value) all.push_back(char(value));
  const Handle handle = create_ok("C:\\DATA.BIN");
  const Answer<uint16_t> written = dos_->write(handle, bytes_of(all));
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, 256);
  EXPECT_EQ(dos_->seek(handle, 0, seek_from::start).value, 0u);
  EXPECT_EQ(read_to_end(*dos_, handle), all);
  // The end is at 256, so six bytes back is position 250. The read then asks for 10 bytes and gets
  // the 6 that are left, which is a short count and no error.
  EXPECT_EQ(dos_->seek(handle, -6, seek_from::end).value, 250u);
  uint8_t tail[10] = {};
  const Answer<uint16_t> got = dos_->read(handle, tail);
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(got.value, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(tail), 6), all.substr(250));
  EXPECT_TRUE(dos_->close(handle).ok());
  EXPECT_EQ(host_file("DATA.BIN"), all);  // no end-of-file byte, no CR added
  // The number is free again by now, since host_file has closed the descriptor it used in between,
  // so a second close finds no open descriptor.
  EXPECT_EQ(describe(dos_->close(handle)), error(dos_error::invalid_handle));
}

TEST_F(PosixDosTest, TransfersOnlyInTheDirectionsOpened) {
  put_file("FILE.DAT", "0123456789");
  struct Row {
    uint8_t access_code;
    std::string read;   // outcome of a read
    std::string write;  // outcome of a write
  };
  const Row rows[] = {
      {access::read_only, "ok", error(dos_error::access_denied)},
      {access::write_only, error(dos_error::access_denied), "ok"},
      {access::read_write, "ok", "ok"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.access_code));
    const Handle handle = open_ok("C:\\FILE.DAT", row.access_code);
    uint8_t buffer[4];
    // For a wrong direction the host answers EBADF, the same as for a number that is not open.
    // direction_checked looks at the descriptor's flags to tell the two apart, which is why access
    // denied is expected here and not an invalid handle.
    EXPECT_EQ(describe(dos_->read(handle, buffer).outcome), row.read);
    EXPECT_EQ(describe(dos_->write(handle, bytes_of("ab")).outcome), row.write);
    EXPECT_TRUE(dos_->close(handle).ok());
  }
  // The rows build on one another. The write-only row puts "ab" at 0, giving "ab23456789". The
  // read-write row first reads 4 bytes, so its "ab" lands at 4 and gives "ab23ab6789". The
  // read-only row changes nothing.
  EXPECT_EQ(host_file("FILE.DAT"), "ab23ab6789");  // open cuts nothing
  // 3 is none of the three access codes.
  EXPECT_EQ(describe(dos_->open("C:\\FILE.DAT", 3).outcome), error(dos_error::invalid_access_code));
}

TEST_F(PosixDosTest, MovesTheFilePointerAsDosDoes) {
  put_file("FILE.DAT", std::string(100, 'x'));
  const Handle handle = open_ok("C:\\FILE.DAT", access::read_only);
  struct Row {
    int32_t offset;
    uint8_t method;
    std::string outcome;
    uint32_t position;
  };
  // Each from position 10. DOS keeps the pointer as an unsigned 32-bit
  // number: a move before the start wraps and is no error.
  const Row rows[] = {
      {0, seek_from::start, "ok", 0},
      {50, seek_from::start, "ok", 50},
      {-1, seek_from::start, "ok", 0xFFFFFFFF},
      {5, seek_from::current, "ok", 15},
      {-20, seek_from::current, "ok", 0xFFFFFFF6},
      {0, seek_from::end, "ok", 100},
      {10, seek_from::end, "ok", 110},
      {-101, seek_from::end, "ok", 0xFFFFFFFF},
      {0, 3, error(dos_error::invalid_function), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.offset << " method " << int(row.method));
    // Each row starts again from 10, also after one that left the pointer wrapped. From 10, a move
    // of -20 gives -10, which is FFFFFFF6h in 32 bits; -101 from the end of the 100 bytes gives
    // -1, FFFFFFFFh.
    ASSERT_EQ(dos_->seek(handle, 10, seek_from::start).value, 10u);
    const Answer<uint32_t> moved = dos_->seek(handle, row.offset, row.method);
    EXPECT_EQ(describe(moved.outcome), row.outcome);
    if (moved.ok()) {
      EXPECT_EQ(moved.value, row.position);
      // A move of 0 from the current position asks for the pointer without changing it. This shows
      // that a wrapped position is kept, and not merely reported by the move that made it.
      EXPECT_EQ(dos_->seek(handle, 0, seek_from::current).value, row.position);
    }
  }
  uint8_t buffer[4];
  ASSERT_EQ(dos_->seek(handle, -1, seek_from::start).value, 0xFFFFFFFFu);
  const Answer<uint16_t> beyond = dos_->read(handle, buffer);
  EXPECT_EQ(describe(beyond.outcome), "ok");
  EXPECT_EQ(beyond.value, 0);  // far beyond the end
  EXPECT_TRUE(dos_->close(handle).ok());
  EXPECT_EQ(describe(dos_->seek(handle, 0, seek_from::start).outcome), error(dos_error::invalid_handle));

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // A descriptor that `dos_` did not open can be used as a handle directly, because this host's
  // handle numbers are its descriptor numbers. The host refuses to seek on a pipe with ESPIPE,
  // which the error table turns into no effect.
  const Answer<uint32_t> on_pipe = dos_->seek(Handle(ends[0]), 5, seek_from::current);
  EXPECT_EQ(describe(on_pipe.outcome), "ok");  // a device has no pointer to move
  EXPECT_EQ(on_pipe.value, 0u);
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST_F(PosixDosTest, FindsNamesWhateverTheirCaseAndRefusesMissingOnes) {
  struct Entry {
    std::string path;
    std::string content;  // a file's; for a symbolic link, its target
    bool link = false;
  };
  struct Row {
    std::vector<Entry> entries;
    std::string dos_path;
    std::string outcome;
    std::string content;  // read through the handle when opened
  };
  // Longer than the 255 bytes Linux allows in one file name.
  const std::string too_long(300, 'N');
  // Where several names differ from the wanted one only in case, the expected choice follows byte
  // values: "K" (4Bh) sorts before "k" (6Bh), so "Keen1.exe" comes before "kEEN1.EXE" and
  // "keen1.exe". Such rows need a filesystem that keeps these names apart.
  const Row rows[] = {
      {{{"KEEN1.EXE", "exact"}}, "C:\\KEEN1.EXE", "ok", "exact"},
      {{{"keen1.exe", "lower"}}, "C:\\KEEN1.EXE", "ok", "lower"},
      {{{"Keen1.Exe", "mixed"}}, "C:\\KEEN1.EXE", "ok", "mixed"},
      {{{"keen1.exe", "lower"}, {"KEEN1.EXE", "exact"}}, "C:\\KEEN1.EXE", "ok", "exact"},
      // Two that differ from the name only in case: the least in byte order.
      {{{"keen1.exe", "lower"}, {"kEEN1.EXE", "second"}, {"Keen1.exe", "first"}}, "C:\\KEEN1.EXE", "ok", "first"},
      {{{"games/keen1.exe", "below"}}, "C:\\GAMES\\KEEN1.EXE", "ok", "below"},
      {{{"Games/Id/keen1.exe", "deep"}}, "C:\\GAMES\\ID\\KEEN1.EXE", "ok", "deep"},
      {{{"GAMES/keen1.exe", "dir exact"}}, "C:\\GAMES\\KEEN1.EXE", "ok", "dir exact"},
      {{{"games/id/x.dat", "slashes"}}, "C:/GAMES/ID\\X.DAT", "ok", "slashes"},
      {{{"a.txt", "dots"}}, "C:\\.\\A.TXT", "ok", "dots"},
      {{{"a.txt", "no drive"}}, "\\A.TXT", "ok", "no drive"},
      {{{"a.txt", "link"}, {"LINK.TXT", "a.txt", true}}, "C:\\LINK.TXT", "ok", "link"},
      // Only ASCII letters have two cases: e-acute (Latin-1) is not E-acute.
      {{{"\xE9.txt", "latin"}}, "C:\\\xC9.TXT", error(dos_error::file_not_found), ""},
      {{{"\xC3\xA9.TXT", "utf-8"}}, "C:\\\xC3\xA9.TXT", "ok", "utf-8"},
      {{{"a.txt", ""}}, "C:\\B.TXT", error(dos_error::file_not_found), ""},
      {{{"games/a.txt", ""}}, "C:\\GAMES\\B.TXT", error(dos_error::file_not_found), ""},
      {{{"DANGLING", "nowhere", true}}, "C:\\DANGLING", error(dos_error::file_not_found), ""},
      {{}, "C:\\NODIR\\A.TXT", error(dos_error::path_not_found), ""},
      {{{"games/a.txt", ""}}, "C:\\GAMES\\NODIR\\A.TXT", error(dos_error::path_not_found), ""},
      {{{"a.txt", ""}}, "C:\\A.TXT\\B.TXT", error(dos_error::path_not_found), ""},
      {{{"LOOP", "LOOP", true}}, "C:\\LOOP", error(dos_error::path_not_found), ""},
      {{}, "C:\\" + too_long, error(dos_error::path_not_found), ""},
      {{{"a.txt", ""}}, "C:\\..\\A.TXT", error(dos_error::path_not_found), ""},
      {{{"a.txt", ""}}, "C:\\\\A.TXT", error(dos_error::path_not_found), ""},
      {{}, "C:\\", error(dos_error::path_not_found), ""},
      {{{"a.txt", ""}}, "A:\\A.TXT", error(dos_error::invalid_drive), ""},
      {{{"a.txt", ""}}, "D:\\A.TXT", error(dos_error::invalid_drive), ""},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dos_path);
    // Each row has a directory of its own, since a file left by an earlier row could be found by a
    // later one.
    enter("row" + std::to_string(++number));
    for (const Entry& entry : row.entries) {
      if (entry.link) {
        // The host does not look at a link's target when the link is made, so a target that does
        // not exist, or the link itself, can be given.
        ASSERT_EQ(::symlink(entry.content.c_str(), entry.path.c_str()), 0);
      } else {
        put_file(entry.path, entry.content);
      }
    }
    const Answer<Handle> opened = dos_->open(row.dos_path, access::read_only);
    EXPECT_EQ(describe(opened.outcome), row.outcome);
    if (opened.ok()) {
      EXPECT_EQ(read_to_end(*dos_, opened.value), row.content);
      EXPECT_TRUE(dos_->close(opened.value).ok());
    } else {
      // For these refusals the extended error is the same code as the plain one; the sharing and
      // full-directory cases in other tests are where the two differ.
      EXPECT_EQ(dos_->extended_error(), opened.outcome.error);
    }
  }
}

TEST_F(PosixDosTest, CreateReplacesAnExistingFileInAnyCaseAndMakesNewOnesUpperCase) {
  struct Row {
    std::vector<std::string> existing;  // each holding "old contents"
    std::string dos_path;
    std::string directory;           // where to look afterwards
    std::vector<std::string> names;  // what it holds then
    std::string file;                // the one written
  };
  const Row rows[] = {
      {{}, "C:\\TILES.TLI", ".", {"TILES.TLI"}, "TILES.TLI"},
      {{"TILES.TLI"}, "C:\\TILES.TLI", ".", {"TILES.TLI"}, "TILES.TLI"},
      {{"tiles.tli"}, "C:\\TILES.TLI", ".", {"tiles.tli"}, "tiles.tli"},
      {{"Tiles.Tli", "pat.txt"}, "C:\\TILES.TLI", ".", {"Tiles.Tli", "pat.txt"}, "Tiles.Tli"},
      {{"out/tiles.tli"}, "C:\\OUT\\TILES.TLI", "out", {"tiles.tli"}, "out/tiles.tli"},
      {{"Out/x"}, "C:\\OUT\\TILES.TLI", "Out", {"TILES.TLI", "x"}, "Out/TILES.TLI"},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "row " << number + 1);
    enter("row" + std::to_string(++number));
    for (const std::string& name : row.existing) put_file(name, "old contents");
    const Handle handle = create_ok(row.dos_path);
    // Three bytes are fewer than the twelve of "old contents", so a file that was opened but not
    // cut would show its old tail in the last check.
    EXPECT_EQ(dos_->write(handle, bytes_of("new")).value, 3);
    EXPECT_TRUE(dos_->close(handle).ok());
    // An existing file keeps its own spelling and gets no upper-case twin. In the last row only
    // the directory exists: it is found as "Out", while the new file is made as "TILES.TLI".
    EXPECT_EQ(names_in(row.directory), row.names);
    EXPECT_EQ(host_file(row.file), "new");
  }
}

TEST_F(PosixDosTest, CreateRefusesWhatDosRefuses) {
  // Root may write to such a file as far as the host is concerned. The refusal then comes from the
  // layer, which looks at the mode after opening and takes a file with no write bit as read-only.
  put_file("locked.dat", "keep", 0444);
  ASSERT_EQ(::mkdir("tiles.tli", 0755), 0);
  struct Row {
    std::string dos_path;
    std::string outcome;
  };
  const Row rows[] = {
      {"C:\\LOCKED.DAT", error(dos_error::access_denied)},  // read-only, even to root
      {"C:\\TILES.TLI", error(dos_error::access_denied)},   // a directory
      {"C:\\NODIR\\PAT.TXT", error(dos_error::path_not_found)},
      {"C:\\LOCKED.DAT\\PAT.TXT", error(dos_error::path_not_found)},
      {"E:\\PAT.TXT", error(dos_error::invalid_drive)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dos_path);
    EXPECT_EQ(describe(dos_->create(row.dos_path, 0).outcome), row.outcome);
  }
  // A create first has to open the existing file, so this shows that the refusal comes before
  // anything is cut.
  EXPECT_EQ(host_file("locked.dat"), "keep");
}

TEST_F(PosixDosTest, CreateWithTheReadOnlyAttributeLeavesNoWriteBitButAWritableHandle) {
  const Handle handle = create_ok("C:\\RO.DAT", 0x01);
  // The host checks the mode when a file is opened, not at each write. The descriptor that made
  // the file was opened for reading and writing, so it stays writable although the new file's mode
  // has no write bit.
  EXPECT_EQ(dos_->write(handle, bytes_of("data")).value, 4);
  EXPECT_TRUE(dos_->close(handle).ok());
  struct stat st {};
  ASSERT_EQ(::stat("RO.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(host_file("RO.DAT"), "data");
  EXPECT_EQ(describe(dos_->open("C:\\RO.DAT", access::write_only).outcome), error(dos_error::access_denied));
}

TEST_F(PosixDosTest, DirectoryOpenedAsAFileIsAccessDenied) {
  ASSERT_EQ(::mkdir("KEEN1.EXE", 0755), 0);
  ASSERT_EQ(::mkdir("pat.txt", 0755), 0);  // found only by the case-blind search
  for (const char* path : {"C:\\KEEN1.EXE", "C:\\PAT.TXT"}) {
    // The access codes fail in different places. The host refuses to open a directory for writing
    // with EISDIR, but opens it for reading; there finish_open notices the directory from its
    // status.
    for (const uint8_t access_code : {access::read_only, access::write_only, access::read_write}) {
      SCOPED_TRACE(::testing::Message() << path << " access " << int(access_code));
      EXPECT_EQ(describe(dos_->open(path, access_code).outcome), error(dos_error::access_denied));
      EXPECT_EQ(dos_->extended_error(), dos_error::access_denied);
    }
  }
}

TEST_F(PosixDosTest, FileWithoutWriteBitsIsReadOnlyEvenToRoot) {
  put_file("keen1.exe", "read me", 0444);
  // An ordinary user is refused by the host with EACCES. For root the host's open succeeds, and
  // the missing write bits in the mode decide. Both must give the same answer.
  EXPECT_EQ(describe(dos_->open("C:\\KEEN1.EXE", access::read_write).outcome), error(dos_error::access_denied));
  EXPECT_EQ(describe(dos_->open("C:\\KEEN1.EXE", access::write_only).outcome), error(dos_error::access_denied));
  EXPECT_EQ(dos_->extended_error(), dos_error::access_denied);  // no sharing violation
  const Handle handle = open_ok("C:\\KEEN1.EXE", access::read_only);
  EXPECT_EQ(read_to_end(*dos_, handle), "read me");
  EXPECT_TRUE(dos_->close(handle).ok());
}

TEST_F(PosixDosTest, ExecutableBeingRunIsASharingViolation) {
  // qemu-user, running the test program of another machine, maps it
  // without the host holding it as a running executable.
  if (*glimro::testing::kEmulator) GTEST_SKIP() << "the test program runs under " << glimro::testing::kEmulator;
  char self[PATH_MAX] = {};
  // readlink adds no terminating zero. The array is zeroed and one byte is held back, so the path
  // ends properly even when it fills the rest.
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // Without root the mode refuses first; the host checks it before the use.
  if (::access(self, W_OK) != 0) GTEST_SKIP() << "the test program is not writable to this user";
  // DOS paths cannot climb above the current directory, so the running program is reached through
  // a link inside it.
  ASSERT_EQ(::symlink(self, "RUNNING.EXE"), 0);
  for (const uint8_t access_code : {access::write_only, access::read_write}) {
    EXPECT_EQ(describe(dos_->open("C:\\RUNNING.EXE", access_code).outcome), error(dos_error::access_denied));
    // The host's ETXTBSY gives the program access denied as the plain error, and the sharing
    // violation only as the extended one.
    EXPECT_EQ(dos_->extended_error(), dos_error::sharing_violation);
  }
  const Handle handle = open_ok("C:\\RUNNING.EXE", access::read_only);
  EXPECT_TRUE(dos_->close(handle).ok());
}

TEST_F(PosixDosTest, NoFreeDescriptorIsNoFreeHandle) {
  put_file("KEEN1.EXE", "x");
  // The lowered limit would stay in force for the rest of the test process, hence the child.
  const std::string result = in_child([] {
    // The lowest free descriptor becomes the limit: nothing more opens.
    const int probe = ::open("/dev/null", O_RDONLY);
    ::close(probe);
    // A descriptor has to be below the limit. If 0 to 4 are open, the probe gets 5, and a limit of
    // 5 leaves those five usable and none to add.
    const rlimit limit{rlim_t(probe), rlim_t(probe)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
    const std::unique_ptr<Dos> dos = make_posix_dos(nullptr);
    return describe(dos->open("C:\\KEEN1.EXE", access::read_write).outcome) + "; " +
           std::to_string(dos->extended_error()) + "; " + describe(dos->create("C:\\TILES.TLI", 0).outcome) + "; " +
           describe(dos->open("C:\\NONE\\X", access::read_only).outcome);
  });
  // The last open names a directory that does not exist, and still the lack of a descriptor is
  // what is expected: it is reported ahead of the path.
  const std::string none = error(dos_error::too_many_open_files);
  EXPECT_EQ(result, none + "; 4; " + none + "; " + none);
}

TEST_F(PosixDosTest, HostPermissionRefusalsAreAccessDeniedToAnUnprivilegedUser) {
  put_file("SECRET.DAT", "hidden", 0000);
  put_file("closed/INSIDE.DAT", "hidden");
  // Closed only after the file inside was made. With mode 0000 an ordinary user can neither list
  // the directory nor reach a name in it.
  ASSERT_EQ(::chmod("closed", 0000), 0);
  ASSERT_EQ(::mkdir("shut", 0555), 0);  // no one may make a name in it
  const std::string result = in_child([] {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. The change cannot be undone, which is why it happens in a child. A process that is
    // not root skips all three calls and runs the test as it is.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      return std::string("skip: cannot become user 65534");
    const std::unique_ptr<Dos> dos = make_posix_dos(nullptr);
    std::string outcomes;
    for (const uint8_t access_code : {access::read_only, access::write_only, access::read_write})
      outcomes += describe(dos->open("C:\\SECRET.DAT", access_code).outcome) + "; ";
    outcomes += describe(dos->open("C:\\CLOSED\\INSIDE.DAT", access::read_only).outcome) + "; ";
    outcomes += describe(dos->create("C:\\SHUT\\NEW.DAT", 0).outcome);
    return outcomes;
  });
  // Opened again before the skip and the checks below, either of which may end the test, so that
  // TearDown can delete what is inside when it does not run as root.
  ASSERT_EQ(::chmod("closed", 0755), 0);
  if (result.starts_with("skip")) GTEST_SKIP() << result;
  const std::string denied = error(dos_error::access_denied);
  EXPECT_EQ(result, denied + "; " + denied + "; " + denied + "; " + denied + "; " + denied);
  EXPECT_TRUE(fs::is_empty("shut"));
}

TEST_F(PosixDosTest, FullDeviceTakesNothingAndIsNoError) {
  // Linux's /dev/full refuses every write with ENOSPC, which gives a full disk without having to
  // fill one.
  ASSERT_EQ(::symlink("/dev/full", "FULL.DAT"), 0);
  const Handle handle = open_ok("C:\\FULL.DAT", access::write_only);
  const Answer<uint16_t> written = dos_->write(handle, bytes_of("0123456789"));
  EXPECT_EQ(describe(written.outcome), "ok");
  EXPECT_EQ(written.value, 0);
  // No other bit is set: the device is neither the console nor the null device.
  EXPECT_EQ(dos_->device_info(handle).value, device_bit::character_device);
  EXPECT_TRUE(dos_->close(handle).ok());
}

TEST_F(PosixDosTest, FullDiskGivesShortWritesAndAFullDirectory) {
  // Two inodes are the tmpfs's own root directory and one file, so the second create below has
  // none left, whatever space remains.
  if (!mount_tmpfs("small", "size=16k,nr_inodes=2")) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
  const Handle handle = create_ok("C:\\SMALL\\BIG.DAT");
  // Twice the size of the disk, so the write must come out short, yet still within the 16 bits of
  // DOS's byte count.
  const std::string lots(32768, 'b');
  const Answer<uint16_t> first = dos_->write(handle, bytes_of(lots));
  EXPECT_EQ(describe(first.outcome), "ok");
  EXPECT_GT(first.value, 0);
  EXPECT_LT(first.value, lots.size());
  const Answer<uint16_t> second = dos_->write(handle, bytes_of("more"));
  EXPECT_EQ(describe(second.outcome), "ok");
  EXPECT_EQ(second.value, 0);
  EXPECT_TRUE(dos_->close(handle).ok());
  EXPECT_EQ(fs::file_size("small/BIG.DAT"), first.value);  // what was written stays
  // No inode left for a second name: a full directory.
  EXPECT_EQ(describe(dos_->create("C:\\SMALL\\PAT.TXT", 0).outcome), error(dos_error::access_denied));
  EXPECT_EQ(dos_->extended_error(), dos_error::cannot_make_entry);
}

TEST_F(PosixDosTest, ReadOnlyFilesystemIsAWriteProtectedDisk) {
  if (!mount_tmpfs("disk", "size=64k")) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
  put_file("disk/keen1.exe", "the game");
  // The same mount is made read-only in place, after the game file was put on it. The host refuses
  // this while a file there is open for writing, so no handle may be open yet.
  ASSERT_EQ(::mount(nullptr, mounts_.back().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);

  const std::string write_protected =
      describe(Outcome::critical_error({critical_code::write_protected, 0x3F, 0x0000}));  // disk, writing, data area
  for (const uint8_t access_code : {access::write_only, access::read_write}) {
    SCOPED_TRACE(int(access_code));
    // The open succeeds although it asks for writing: on EROFS the error table says to open
    // read-only instead, and the fault is left for the first write.
    const Handle handle = open_ok("C:\\DISK\\KEEN1.EXE", access_code);
    if (access_code == access::read_write) {
      EXPECT_EQ(read_to_end(*dos_, handle), "the game");
    }
    EXPECT_EQ(describe(dos_->write(handle, bytes_of("x")).outcome), write_protected);
    // DOS numbers the extended errors of hardware faults from 13h on, in the order of the INT 24h
    // codes: write protected is 0 and gives 13h; not ready is 2 and gives the 15h of the FIFO
    // test.
    EXPECT_EQ(dos_->extended_error(), 0x13);
    EXPECT_EQ(describe(dos_->write(handle, {}).outcome), write_protected);  // the cut as well
    // Without the hook the same write ends as a plain error. It is set again below, since the next
    // row expects the critical error first.
    dos_->set_critical_hook(false);
    EXPECT_EQ(describe(dos_->write(handle, bytes_of("x")).outcome), error(dos_error::fail_on_int24));
    EXPECT_EQ(dos_->extended_error(), dos_error::fail_on_int24);
    dos_->set_critical_hook(true);
    EXPECT_TRUE(dos_->close(handle).ok());
  }
  // A create cannot be put off as an open can: it has to change the disk at once, so it fails
  // itself, for a new name as well as for an existing file.
  const std::string create_refused = describe(Outcome::critical_error({critical_code::write_protected, 0x3D, 0x0000}));
  EXPECT_EQ(describe(dos_->create("C:\\DISK\\TILES.TLI", 0).outcome), create_refused);
  EXPECT_EQ(describe(dos_->create("C:\\DISK\\KEEN1.EXE", 0).outcome), create_refused);
  EXPECT_EQ(host_file("disk/keen1.exe"), "the game");
}

TEST_F(PosixDosTest, FifoWithoutReaderIsADeviceNotReady) {
  ASSERT_EQ(::mkfifo("PIPE.DAT", 0644), 0);
  // The layer opens with O_NONBLOCK, so the host answers ENXIO at once. A blocking open for
  // writing would wait here until some reader came.
  const Answer<Handle> refused = dos_->open("C:\\PIPE.DAT", access::write_only);
  EXPECT_EQ(describe(refused.outcome),
            describe(Outcome::critical_error({critical_code::not_ready, 0xBC, 0x8000})));  // character device
  EXPECT_EQ(dos_->extended_error(), 0x15);
  dos_->set_critical_hook(false);
  EXPECT_EQ(describe(dos_->open("C:\\PIPE.DAT", access::write_only).outcome), error(dos_error::fail_on_int24));
  // Reading needs no writer: the open does not wait, and there is no byte.
  const Handle handle = open_ok("C:\\PIPE.DAT", access::read_only);
  uint8_t buffer[4];
  const Answer<uint16_t> got = dos_->read(handle, buffer);
  EXPECT_EQ(describe(got.outcome), "ok");
  // No process holds the writing end, so the host reports the end of the file and the read does
  // not block.
  EXPECT_EQ(got.value, 0);
  EXPECT_TRUE(dos_->close(handle).ok());
}

TEST_F(PosixDosTest, DeviceInformationTellsFilesFromDevices) {
  put_file("FILE.DAT", "x");
  ASSERT_EQ(::symlink("/dev/null", "NUL.DAT"), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const Handle file = open_ok("C:\\FILE.DAT", access::read_write);
  const Handle null = open_ok("C:\\NUL.DAT", access::read_write);
  struct Row {
    const char* what;
    Handle handle;
    uint16_t info;
  };
  // The words differ by a few bits: 80h marks a device and 04h the null device. A disk file has
  // its drive in the low bits (2 is C:) and 40h for as long as it has not been written.
  const Row rows[] = {
      {"disk file on C:, not written", file, 0x0042}, {"null device", null, 0x0084},
      {"pipe, read end", Handle(ends[0]), 0x0080},    {"pipe, write end", Handle(ends[1]), 0x0080},
      {"socket", Handle(sockets[0]), 0x0080},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Answer<uint16_t> info = dos_->device_info(row.handle);
    EXPECT_EQ(describe(info.outcome), "ok");
    EXPECT_EQ(info.value, row.info);
  }
  EXPECT_EQ(dos_->write(file, bytes_of("y")).value, 1);
  // The write has cleared 40h, so 0042h becomes 0002h.
  EXPECT_EQ(dos_->device_info(file).value, 0x0002);  // written since the open

  // Raw mode is kept for a device and refused for a file.
  EXPECT_TRUE(dos_->set_device_info(Handle(ends[1]), 0x0080 | device_bit::raw_mode).ok());
  EXPECT_EQ(dos_->device_info(Handle(ends[1])).value, 0x00A0);
  // Raw mode belongs to the handle it was set on: the other end of the same pipe still answers
  // without the 20h.
  EXPECT_EQ(dos_->device_info(Handle(ends[0])).value, 0x0080);
  EXPECT_EQ(describe(dos_->set_device_info(file, 0x0062)), error(dos_error::invalid_function));

  EXPECT_TRUE(dos_->close(file).ok());
  EXPECT_EQ(describe(dos_->device_info(file).outcome), error(dos_error::invalid_handle));
  EXPECT_EQ(describe(dos_->set_device_info(file, 0x00A0)), error(dos_error::invalid_handle));
  EXPECT_EQ(describe(dos_->device_info(0xFFFF).outcome), error(dos_error::invalid_handle));
  EXPECT_TRUE(dos_->close(null).ok());
  // These were opened by the test itself and not through `dos_`, so the host's close ends them.
  for (const int fd : {ends[0], ends[1], sockets[0], sockets[1]}) ::close(fd);
}

TEST_F(PosixDosTest, EmptyWriteCutsTheFileAtItsPosition) {
  put_file("FILE.DAT", "0123456789");
  const Handle handle = open_ok("C:\\FILE.DAT", access::write_only);
  struct Row {
    int32_t position;
    std::string left;
  };
  // The rows act on one file in turn: a cut at 10 keeps it whole, at 4 leaves "0123", at 6
  // lengthens it again with two zero bytes, and at 0 empties it. The third text needs its length
  // given, or the zeros would end it.
  const Row rows[] = {{10, "0123456789"}, {4, "0123"}, {6, std::string("0123\0\0", 6)}, {0, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    ASSERT_EQ(dos_->seek(handle, row.position, seek_from::start).value, uint32_t(row.position));
    const Answer<uint16_t> cut = dos_->write(handle, {});
    EXPECT_EQ(describe(cut.outcome), "ok");
    EXPECT_EQ(cut.value, 0);
    EXPECT_EQ(host_file("FILE.DAT"), row.left);
  }
  EXPECT_EQ(dos_->device_info(handle).value, 0x0002);  // a cut is a write
  EXPECT_TRUE(dos_->close(handle).ok());

  // On a device it does nothing; on a file opened for reading it is refused.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(describe(dos_->write(Handle(ends[1]), {}).outcome), "ok");
  ::close(ends[1]);
  uint8_t byte;
  // With the writing end closed, a result of 0 means the end of the pipe, so the empty write sent
  // no byte.
  EXPECT_EQ(::read(ends[0], &byte, 1), 0);
  ::close(ends[0]);
  put_file("KEEP.DAT", "keep");
  const Handle reading = open_ok("C:\\KEEP.DAT", access::read_only);
  // The host may refuse to cut through a read-only descriptor with EINVAL as well as EBADF;
  // direction_checked takes both as the wrong direction.
  EXPECT_EQ(describe(dos_->write(reading, {}).outcome), error(dos_error::access_denied));
  EXPECT_TRUE(dos_->close(reading).ok());
  EXPECT_EQ(host_file("KEEP.DAT"), "keep");
}

// The screen and keyboard of a terminal, recording what the DOS layer asks.
class RecordingTerminal final : public ConsoleDevice {
 public:
  std::string shown;
  std::string keys = "k";
  int discards = 0;

  void teletype(uint8_t ch) override { shown.push_back(char(ch)); }
  void discard_typed_keys() override { ++discards; }
  uint8_t read_char() override {
    // There must be a key left: taking the front of an empty string is undefined. A test may read
    // no more keys than `keys` holds, one at the start.
    const uint8_t key = uint8_t(keys.front());
    keys.erase(0, 1);
    return key;
  }
};

TEST_F(PosixDosTest, ConsoleGoesToTheTerminalWhenTheStandardHandlesAreIt) {
  const std::string result = in_child([] {
    int controller = -1;
    int device = -1;
    if (::openpty(&controller, &device, nullptr, nullptr, nullptr) != 0) return std::string("skip: no pty");
    ::dup2(device, 0);
    ::dup2(device, 1);
    RecordingTerminal terminal;
    // Made after both standard handles lead to the terminal, because make_posix_dos asks about
    // them once, while it builds the DOS.
    const std::unique_ptr<Dos> dos = make_posix_dos(&terminal);
    char text[128];
    std::snprintf(text, sizeof text, "%04X %04X; ", dos->device_info(0).value, dos->device_info(1).value);
    std::string answer = text;
    dos->console_output('h');
    dos->console_output('i');
    dos->flush_keyboard();
    const uint8_t key = dos->flush_and_read_key();
    // Two discards are expected: one from flush_keyboard, and one from flush_and_read_key before
    // it reads.
    answer += terminal.shown + "; " + char(key) + "; " + std::to_string(terminal.discards);
    return answer;
  });
  if (result.starts_with("skip")) GTEST_SKIP() << result;
  // 0083h is the device bit 80h with 01h for console input and 02h for console output.
  EXPECT_EQ(result, "0083 0083; hi; k; 2");  // CON is both console input and output
}

TEST_F(PosixDosTest, ConsoleUsesTheStandardHandlesWhenRedirected) {
  const std::string result = in_child([] {
    int to_output[2];
    int from_input[2];
    if (::pipe(to_output) != 0 || ::pipe(from_input) != 0) return std::string("pipe failed");
    ::dup2(to_output[1], 1);
    ::dup2(from_input[0], 0);
    // The writing end is closed right after these two bytes, so the third key read meets the end
    // of the input and is expected as 0 instead of waiting.
    const ssize_t put = ::write(from_input[1], "xy", 2);
    ::close(from_input[1]);
    // With a terminal that is neither standard handle, it is not used.
    RecordingTerminal terminal;
    const std::unique_ptr<Dos> dos = make_posix_dos(&terminal);
    char text[64];
    std::snprintf(text, sizeof text, "%04X %04X; ", dos->device_info(0).value, dos->device_info(1).value);
    std::string answer = text;
    // The length is given because the last of the four characters is a zero byte, which would
    // otherwise end the text.
    for (const char ch : std::string_view("A\r\n\0", 4)) dos->console_output(uint8_t(ch));
    dos->flush_keyboard();
    for (int key = 0; key < 3; ++key) answer += std::to_string(dos->flush_and_read_key()) + " ";
    char output[16] = {};
    const ssize_t got = ::read(to_output[0], output, sizeof output);
    answer += "; " + std::string(output, size_t(std::max<ssize_t>(got, 0))) + "; " + terminal.shown + "; " +
              std::to_string(terminal.discards) + "; " + std::to_string(put);
    return answer;
  });
  // 120 and 121 are the codes of "x" and "y". The zero byte of the output is appended separately,
  // since inside the literal it would cut the expected text short.
  std::string expected = "0080 0080; 120 121 0 ; A\r\n";
  expected.push_back('\0');
  expected += "; ; 0; 2";  // nothing shown on the terminal, nothing discarded
  EXPECT_EQ(result, expected);
}

TEST_F(PosixDosTest, HostMachineWithoutTerminalHasNoScreenAndSurvivesAGoneReader) {
  const std::string result = in_child([] {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    // A null action only asks for the present one. The same question after the machine is gone
    // shows whether its destructor put SIGPIPE back.
    struct sigaction before {};
    ::sigaction(SIGPIPE, nullptr, &before);
    std::string answer = before.sa_handler == SIG_DFL ? "default; " : "changed; ";
    {
      // The machine lives only in this inner block, so it is destroyed before the second look at
      // SIGPIPE.
      const std::unique_ptr<Machine> machine = open_host_machine();
      Bios& bios = machine->bios();
      const VideoState video = bios.video_state();
      char text[96];
      std::snprintf(text, sizeof text, "%d %ux%u at %u,%u; %d %04X; ", video.text_mode, video.columns, video.rows,
                    video.cursor_row, video.cursor_column, bios.key_waiting(), bios.read_key());
      answer += text;
      int ends[2];
      if (::pipe(ends) != 0) return std::string("pipe failed");
      ::close(ends[0]);
      // The reader has gone: the write is short, and the process lives on.
      const Answer<uint16_t> written = machine->dos().write(Handle(ends[1]), bytes_of("lost"));
      answer += describe(written.outcome) + " " + std::to_string(written.value) + "; ";
      ::close(ends[1]);
    }
    struct sigaction after {};
    ::sigaction(SIGPIPE, nullptr, &after);
    answer += after.sa_handler == SIG_DFL ? "restored" : "left ignored";
    return answer;
  });
  // Without a terminal the machine reports text mode, 80 by 25, with no key waiting. Reading a key
  // still answers, with 1C0Dh: Enter, scan code 1Ch and character 0Dh.
  EXPECT_EQ(result, "default; 1 80x25 at 1,1; 0 1C0D; ok 0; restored");
}

// A file with several names (hard links, symbolic links, a linked
// directory) is one file to an output open, whichever name opened it; a
// device is no file, whatever names it has.
TEST_F(PosixDosTest, OneFileUnderSeveralNamesIsTheSameFile) {
  // The three files have equal contents, so a comparison of contents could not tell them apart;
  // the device and inode can.
  put_file("GAME", "game");
  put_file("OTHER", "game");
  put_file("SUB/GAME", "game");
  ASSERT_EQ(::link("GAME", "HARD"), 0) << std::strerror(errno);
  ASSERT_EQ(::symlink("GAME", "SOFT"), 0) << std::strerror(errno);
  // A link to the directory itself, so "HERE\GAME" is the same file as "GAME" by a longer path.
  ASSERT_EQ(::symlink(".", "HERE"), 0) << std::strerror(errno);
  ASSERT_EQ(::symlink("HARD", "keen1.exe"), 0) << std::strerror(errno);
  ASSERT_EQ(::symlink("/dev/null", "NULL1"), 0) << std::strerror(errno);
  ASSERT_EQ(::symlink("/dev/null", "NULL2"), 0) << std::strerror(errno);
  struct Row {
    const char* first;
    const char* second;
    bool same;
  };
  const Row rows[] = {
      {"GAME", "GAME", true},   {"GAME", "HARD", true},       {"GAME", "SOFT", true},
      {"HARD", "SOFT", true},   {"GAME", "HERE\\GAME", true}, {"GAME", "KEEN1.EXE", true},  // a link in another case
      {"GAME", "OTHER", false}, {"GAME", "SUB\\GAME", false}, {"NULL1", "NULL2", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.first << " and " << row.second);
    const Handle first = open_ok(std::string("C:\\") + row.first, access::read_write);
    const Handle second = open_ok(std::string("C:\\") + row.second, access::write_only);
    // Asked in both orders, since the answer must not depend on which handle was opened first. The
    // two null links lead to one host device, yet as a device it is not to count as a file.
    EXPECT_EQ(dos_->same_file(first, second), row.same);
    EXPECT_EQ(dos_->same_file(second, first), row.same);
    EXPECT_TRUE(dos_->close(first).ok());
    EXPECT_TRUE(dos_->close(second).ok());
  }
  EXPECT_EQ(host_file("GAME"), "game");  // opened, never written
}

// A create that finds another name of a file the program holds (a hard or
// symbolic link, in any case) leaves the file as it is and fails with 20h:
// another program may make such a name between the open that found no file
// and the create. Any other file found is cut as DOS's create cuts it, and
// a link to a file no handle holds any longer is such a file.
TEST_F(PosixDosTest, ACreateNeverCutsAFileTheProgramHolds) {
  put_file("GAME", "game");
  put_file("OLD", "old");
  ASSERT_EQ(::link("GAME", "HARD"), 0) << std::strerror(errno);
  ASSERT_EQ(::symlink("GAME", "SOFT"), 0) << std::strerror(errno);
  ASSERT_EQ(::symlink("HARD", "soft2"), 0) << std::strerror(errno);
  const Handle game = open_ok("C:\\GAME", access::read_write);
  for (const char* name : {"C:\\HARD", "C:\\SOFT", "C:\\SOFT2", "C:\\GAME"}) {
    SCOPED_TRACE(name);
    // Here the plain error is the sharing violation itself, unlike an open of a running program,
    // where it is only the extended error.
    EXPECT_EQ(describe(dos_->create(name, 0).outcome), error(dos_error::sharing_violation));
    EXPECT_EQ(dos_->extended_error(), dos_error::sharing_violation);
  }
  EXPECT_EQ(host_file("GAME"), "game");
  // No handle holds this file, so it is cut as usual while "GAME" is still open.
  const Answer<Handle> old = dos_->create("C:\\OLD", 0);
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(host_file("OLD"), "");
  EXPECT_TRUE(dos_->close(old.value).ok());
  EXPECT_TRUE(dos_->close(game).ok());
  // With the handle closed, the same create now goes through. "HARD" and "GAME" are one file on
  // the host, so the cut shows under the other name as well.
  const Answer<Handle> hard = dos_->create("C:\\HARD", 0);
  ASSERT_TRUE(hard.ok());
  EXPECT_TRUE(dos_->close(hard.value).ok());
  EXPECT_EQ(host_file("GAME"), "");
}

// DOS counts the file pointer in 32 bits: a file of 4 GiB and more answers
// FFFFFFFFh at its end, never its length modulo 2^32.
TEST_F(PosixDosTest, PositionsPastFourGibAnswerTheFurthestDosCanTell) {
  constexpr auto length = off_t(glimro::testing::past_32_bits_length);
  const int fd = ::open("HUGE", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // Sets the length without writing data, so the file takes next to no space where the filesystem
  // supports holes.
  const int made = ::ftruncate(fd, length);
  // Saved at once, because the close that follows may change errno.
  const int why = errno;
  ::close(fd);
  if (made != 0) GTEST_SKIP() << "this filesystem holds no sparse file of 4 GiB: " << std::strerror(why);
  const Handle handle = open_ok("C:\\HUGE", access::read_only);
  for (const glimro::testing::PastThirtyTwoBits& row : glimro::testing::past_32_bits_moves) {
    SCOPED_TRACE(::testing::Message() << row.offset << " method " << int(row.method));
    const Answer<uint32_t> moved = dos_->seek(handle, row.offset, row.method);
    EXPECT_EQ(describe(moved.outcome), "ok");
    EXPECT_EQ(moved.value, row.position);
  }
  EXPECT_TRUE(dos_->close(handle).ok());
}

// A pipe made as small as the host allows, full, as the non-blocking
// standard output of the child; a reader that starts draining it later.
struct FullPipe {
  int reader = -1;
  std::string filler;

  // Opens it on descriptor `fd`.
  bool open_on(int fd) {
    int ends[2];
    if (::pipe(ends) != 0) return false;
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    while (::write(ends[1], ".", 1) == 1) filler.push_back('.');
    // The filling loop ends on the first write that fails. Only EAGAIN means that the pipe is
    // full; another error would leave a pipe that does not make the writer wait.
    if (errno != EAGAIN || ::dup2(ends[1], fd) < 0) return false;
    ::close(ends[1]);
    // The first writing descriptor is closed by now, so `fd` holds the last one, and the reader
    // meets the end as soon as that is closed.
    reader = ends[0];
    return true;
  }
  // What came after the filler, read until the pipe's end, from `delay` on.
  std::string drained(std::chrono::milliseconds delay) const {
    std::this_thread::sleep_for(delay);
    std::string all;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(reader, chunk, sizeof chunk)) > 0) all.append(chunk, size_t(got));
    // The filler came first and is dropped by its length. The smaller of the two lengths is used
    // because substr throws when its start lies past the end, as it would if less than the filler
    // arrived.
    return all.substr(std::min(filler.size(), all.size()));
  }
};

// Function 06h waits for the device as DOS does, as writes do: a standard
// output someone left non-blocking loses no byte while its reader lags.
TEST_F(PosixDosTest, DirectConsoleOutputWaitsForANonBlockingPipe) {
  const std::string result = in_child([] {
    FullPipe pipe;
    if (!pipe.open_on(1)) return std::string("no full pipe: ") + std::strerror(errno);
    std::string received;
    // The reader starts 200 ms late, so the first output below meets a full pipe and has to wait
    // for room.
    std::thread reader([&] { received = pipe.drained(std::chrono::milliseconds(200)); });
    {
      const std::unique_ptr<Dos> dos = make_posix_dos(nullptr);
      for (const char ch : std::string_view("\r\nPath/File access error\r\n")) dos->console_output(uint8_t(ch));
      const Answer<uint16_t> written = dos->write(standard_output, bytes_of("and 40h"));
      received = describe(written.outcome) + " " + std::to_string(written.value) + "; ";
    }
    // Copied before descriptor 1 is closed. Until then the reader cannot reach the end of the pipe
    // and assign `received`, so the two threads do not use it at the same time. Without the close,
    // the join below would wait for ever.
    const std::string answer = received;
    ::close(1);
    reader.join();
    return answer + received;
  });
  EXPECT_EQ(result, "ok 7; \r\nPath/File access error\r\nand 40h");
}

// The one kind of object that a signal handler may portably write and the interrupted code then
// read.
volatile sig_atomic_t g_break = 0;
extern "C" void on_interrupt(int) { g_break = 1; }

// The standard input gives way to a break key recorded by the machine's
// SIGINT handler: one recorded before the read, or one that comes while
// the read waits for a byte that may never come, is read as 03h. Where no
// break is watched, a signal only interrupts, and the read goes on.
TEST_F(PosixDosTest, ABreakKeyEndsAWaitForTheStandardInput) {
  struct Row {
    const char* what;
    bool watched;
    bool recorded_before;
    bool signal_during;
    const char* typed_later;  // written to the pipe after the signal
    std::string got;
  };
  const Row rows[] = {
      {"a break recorded before the read", true, true, false, "", "03 0"},
      {"a break while the read waits", true, false, true, "", "03 0"},
      {"a signal nobody watches: the read goes on", false, false, true, "k", "6B 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string result = in_child([&] {
      ::alarm(5);  // a read that waits on is ended, and the row fails
      int input[2];
      if (::pipe(input) != 0) return std::string("pipe failed");
      ::dup2(input[0], 0);
      struct sigaction record {};
      record.sa_handler = on_interrupt;  // no SA_RESTART, as the machine's
      sigemptyset(&record.sa_mask);
      ::sigaction(SIGINT, &record, nullptr);
      g_break = row.recorded_before ? 1 : 0;
      // Given a null pointer, the layer watches no break: await_input returns at once, and
      // take_break answers false.
      const std::unique_ptr<Dos> dos = make_posix_dos(nullptr, row.watched ? &g_break : nullptr);
      // The signal is sent to this thread by name. One sent to the process could be taken by the
      // helper thread, and the read would not be interrupted.
      const pthread_t main_thread = ::pthread_self();
      std::thread other([&] {
        if (!row.signal_during) return;
        // Gives the read time to begin waiting. The later 50 ms put the typed byte after the
        // signal, so that the read has to go on after an interruption to get it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::pthread_kill(main_thread, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (*row.typed_later) (void)::write(input[1], row.typed_later, 1);
      });
      uint8_t byte = 0;
      const Answer<uint16_t> got = dos->read(standard_input, std::span<uint8_t>(&byte, 1));
      other.join();
      char text[32];
      // Shows the byte and the record. "03 0" is a break read as 03h and taken from the record;
      // "6B 1" is the typed "k", with the record still set because nobody watches it.
      std::snprintf(text, sizeof text, "%02X %d", byte, int(g_break));
      return describe(got.outcome) + " " + std::to_string(got.value) + " " + text;
    });
    EXPECT_EQ(result, "ok 1 " + row.got);
  }
}

// The wait before such a read, as the host makes it: a break recorded
// before it ends it at once, as one that comes during it does; SIGINT is
// let in only while it waits, so none is missed between the look and the
// wait.
TEST_F(PosixDosTest, TheWaitForTheStandardInputGivesWayToABreak) {
  const std::string result = in_child([] {
    ::alarm(5);
    int input[2];
    if (::pipe(input) != 0) return std::string("pipe failed");
    ::dup2(input[0], 0);
    struct sigaction record {};
    record.sa_handler = on_interrupt;
    sigemptyset(&record.sa_mask);
    ::sigaction(SIGINT, &record, nullptr);
    // Works on the host's files directly, below the DOS core, to see what the wait itself answers.
    const std::unique_ptr<HostFiles> files = make_posix_files(false, false, &g_break);
    auto verdict_of = [&](HostStatus status) -> const char* {
      if (status.ok()) return "ready";
      // await_input reports a break as EINTR, for which the error table's verdict on a read is to
      // make it again; that verdict is what "interrupted" stands for here.
      return files->judge(status.condition, host::Operation::read).kind == host::Verdict::Kind::retry ? "interrupted"
                                                                                                      : "refused";
    };
    // One wait, then what take_break says, in this order.
    auto wait_and_take = [&] {
      const char* waited = verdict_of(files->await_input(0));
      const bool taken = files->take_break();
      return std::string(waited) + (taken ? " 1" : " 0");
    };
    g_break = 1;
    std::string answer = wait_and_take();
    // The second take finds nothing: a recorded break is handed out once. This part of the answer
    // is "interrupted 1 0".
    answer += files->take_break() ? " 1; " : " 0; ";
    const pthread_t main_thread = ::pthread_self();
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::pthread_kill(main_thread, SIGINT);
    });
    answer += wait_and_take() + "; ";
    other.join();
    (void)::write(input[1], "k", 1);
    // The byte typed just before makes the input ready. The helper thread has been joined, so no
    // signal can come any more, and the wait ends without a break: "ready 0".
    answer += wait_and_take();
    // A null new mask only reads the current one. await_input blocks SIGINT around its look at the
    // record and has to put the old mask back; left blocked, later breaks would not reach the
    // handler.
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    return answer + (sigismember(&mask, SIGINT) ? "; SIGINT left blocked" : "");
  });
  EXPECT_EQ(result, "interrupted 1 0; interrupted 1; ready 0");
}

}  // namespace
}  // namespace glimro::platform
