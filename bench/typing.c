/* A user at glimro's prompt on a terminal, for bench/bench.sh: the program
 * (or a command running it, such as strace) started on a new pseudo-terminal
 * of 25 rows and 80 columns, its position request answered as a terminal
 * would (the cursor on row 5, column 1), then, once the prompt is out and
 * the program waits, COUNT characters typed at the end of the line one at a
 * time, each when everything the last one drew has come, and Enter.
 *
 * Prints how many bytes the program wrote to the terminal while the
 * characters were typed.
 *
 *   typing COUNT COMMAND [ARGUMENT...]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static int master = -1;
static char tail[8]; /* the last bytes read, for a request split over reads */

/* Whatever the program writes within quiet_ms of the last byte; answers
 * the position request (ESC [ 6 n) on the way. Answers the bytes read, or
 * -1 once the program has gone. */
static long drain(int first_ms, int quiet_ms) {
  long total = 0;
  int timeout = first_ms;
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, timeout) <= 0) return total;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return total > 0 ? total : -1;
    total += n;
    char joined[sizeof tail + sizeof buf];
    size_t t = strlen(tail);
    memcpy(joined, tail, t);
    memcpy(joined + t, buf, (size_t)n);
    size_t all = t + (size_t)n;
    for (size_t i = 0; i + 4 <= all; ++i) {
      if (memcmp(joined + i, "\x1b[6n", 4) == 0 && i + 4 > t) {
        if (write(master, "\x1b[5;1R", 6) != 6) return -1;
      }
    }
    size_t keep = all < 3 ? all : 3;
    memcpy(tail, joined + all - keep, keep);
    tail[keep] = '\0';
    timeout = quiet_ms;
  }
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: typing COUNT COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const int count = atoi(argv[1]);
  struct winsize size = {25, 80, 0, 0};
  pid_t pid = forkpty(&master, NULL, NULL, &size);
  if (pid < 0) {
    perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  /* The advice, the prompt, and the program waiting for a key. */
  if (drain(10000, 300) <= 0) {
    fprintf(stderr, "typing: no prompt\n");
    return 1;
  }
  static const char keys[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  long typed_bytes = 0;
  for (int i = 0; i < count; ++i) {
    const char key = keys[i % (int)(sizeof keys - 1)];
    if (write(master, &key, 1) != 1) return 1;
    const long got = drain(5000, 100);
    if (got <= 0) {
      fprintf(stderr, "typing: no echo for character %d\n", i + 1);
      return 1;
    }
    typed_bytes += got;
  }
  if (write(master, "\r", 1) != 1) return 1;
  while (drain(5000, 5000) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  printf("%ld\n", typed_bytes);
  return 0;
}
