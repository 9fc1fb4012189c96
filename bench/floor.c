/* The floor of glimro's work path: the host calls glimro makes there, the
 * same ones in the same order, straight from C with nothing around them.
 * Run in a directory holding a 100,644-byte KEEN1.EXE and neither TILES.TLI
 * nor PAT.TXT, as the benchmark runs both:
 *   the game opened and looked at once (the open's check), its length
 *     found by three moves of the file pointer;
 *   each output file looked for as named and then by a case-blind read of
 *     the directory, once for the open and once for the create that follows,
 *     then made, closed, opened again and looked at twice; between the two,
 *     the game looked at once more, for the check that an output is not the
 *     game under another name;
 *   256 records of 32 bytes, each one move of the file pointer and one read,
 *     gathered into 16 writes of 512 bytes, the first cutting the file at
 *     its start, the last at the close;
 *   the script cut and written in one write of 68 bytes at its close.
 * Linked statically like glimro, so that the two start alike. */
#define _GNU_SOURCE /* getdents64 */
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { record_size = 32, records = 256, buffer_size = 512 };

static const char script[] = "\r\n#'Patch' the tiles for Keen 1.34:\r\n%patchfile $1340A \"TILES.TLI\"\r\n";

static const int common = O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

/* A directory read through for a name that differs only in case. glimro
 * reads it through a directory stream, whose opening checks the descriptor
 * (fstat, fcntl) and marks it close-on-exec; the floor makes those calls
 * itself and reads the entries into a buffer of the stream's size, without
 * allocating the stream. */
static void scan_directory(void) {
  static char entries[32768];
  struct stat st;
  int fd = openat(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fstat(fd, &st);
  fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  while (getdents64(fd, entries, sizeof entries) > 0) {
  }
  close(fd);
}

/* An output file that does not exist yet: looked for, made, opened. */
static int open_output(const char* name) {
  struct stat st;
  openat(AT_FDCWD, name, O_WRONLY | common);
  scan_directory();
  openat(AT_FDCWD, name, O_RDWR | common);
  scan_directory();
  int made = openat(AT_FDCWD, name, O_RDWR | O_CREAT | O_EXCL | common, 0666);
  fstat(made, &st);
  close(made);
  int fd = openat(AT_FDCWD, name, O_WRONLY | common);
  fstat(fd, &st);
  fstat(fd, &st);
  return fd;
}

/* The first write of an output file cuts it at the file pointer. */
static void cut(int fd) { ftruncate(fd, lseek(fd, 0, SEEK_CUR)); }

int main(void) {
  struct stat st;
  static unsigned char buffer[buffer_size];
  int game = openat(AT_FDCWD, "KEEN1.EXE", O_RDWR | common);
  fstat(game, &st);
  off_t here = lseek(game, 0, SEEK_CUR);
  if (lseek(game, 0, SEEK_END) != 100644) return 1;
  lseek(game, here, SEEK_SET);
  int tiles = open_output("TILES.TLI");
  /* An output is never a file a channel holds under another name. */
  fstat(game, &st);
  int pat = open_output("PAT.TXT");

  int fill = 0;
  for (int k = 0; k < records; ++k) {
    unsigned char record[record_size];
    lseek(game, 79370 + record_size * k, SEEK_SET);
    read(game, record, record_size);
    /* A full buffer is written out when the next record arrives for it. */
    if (fill == buffer_size) {
      if (k == buffer_size / record_size) cut(tiles);
      write(tiles, buffer, buffer_size);
      fill = 0;
    }
    memcpy(buffer + fill, record, record_size);
    fill += record_size;
  }
  close(game);
  write(tiles, buffer, fill);
  close(tiles);
  cut(pat);
  write(pat, script, sizeof script - 1);
  close(pat);
  return 0;
}
