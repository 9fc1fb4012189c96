#!/usr/bin/env bash
# Instruction counts of glimro's work path beside a floor and beside dd, all
# under callgrind in one run, and their peak resident memory.
#
# The floor (bench/floor.c) makes the host calls of glimro's work path, the
# same ones in the same order, straight from C and linked statically like
# glimro: what is left above it is glimro's own bookkeeping. dd copies the
# same 8,192 bytes as a tool built for copying would.
# Targets: glimro at most 2.5 times the floor's instructions and 0.6 times
# dd's, and no more memory than dd.
#
# Beside them, the rejection path's writes under strace: 10,001 refused
# lines (a,b and Enter) on a redirected standard input, with standard output
# a file. Target: at most 3 writes a line.
#
# Beside them, the terminal (bench/typing.c drives glimro on a
# pseudo-terminal, under strace): the bytes and writes of 30 characters
# typed one at a time at the end of the line at the prompt, on average; the
# least a program can do is 1 byte in 1 write a character. Targets: at most
# 8 bytes and 1.2 writes a character. With them, the system calls glimro
# makes on the terminal before it asks where the cursor is, and its signal
# calls (rt_sigaction, rt_sigprocmask) in the whole run.
#
# And the size of the program, stripped as it is linked, statically.
#
# The runs inherit the caller's environment, which the C library's start-up
# reads at a cost that grows with its size, the same in all three programs:
# the ratios move with it, the count above the floor does not.
#
#   bench/bench.sh [path/to/glimro]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
glimro=${1:-$here/build/release/src/generator/glimro}
[ -x "$glimro" ] || { echo "no glimro at $glimro; build the release preset first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }
command -v cc >/dev/null || { echo "a C compiler (cc) is needed for the floor" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }
command -v strace >/dev/null || { echo "strace is needed for the pause's and the terminal's writes" >&2; exit 2; }
command -v strip >/dev/null || { echo "strip (binutils) is needed for the program's size" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
floor=$work/bin/floor
mkdir "$work/bin"
cc -O2 -static -Wall -Wextra -o "$floor" "$here/bench/floor.c"
cc -O2 -Wall -Wextra -o "$work/bin/typing" "$here/bench/typing.c" -lutil
head -c 100644 /dev/urandom >"$work/KEEN1.EXE"

# A game directory holding the game alone, as each measured run finds it:
# the output files missing, so that glimro and the floor make the same calls.
fresh() {
  local dir=$work/run-$1
  rm -rf "$dir"
  mkdir "$dir"
  cp "$work/KEEN1.EXE" "$dir/"
  echo "$dir"
}
# Instructions callgrind collected for one run of the command in directory $1.
instructions() {
  local dir=$1
  shift
  local count
  count=$( (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null </dev/null) |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  [ -n "$count" ] || { echo "callgrind gave no count for $*" >&2; exit 1; }
  echo "$count"
}
# Peak resident set size in kilobytes (GNU time; python's getrusage would
# count the interpreter it forked from).
peak_kb() {
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null | tail -n 1)
}

dd_cmd=(dd if=KEEN1.EXE of=TILES.TLI bs=8192 skip=79370 count=8192 iflag=skip_bytes,count_bytes status=none)
g_dir=$(fresh glimro)
f_dir=$(fresh floor)
d_dir=$(fresh dd)
g=$(instructions "$g_dir" "$glimro")
f=$(instructions "$f_dir" "$floor")
d=$(instructions "$d_dir" "${dd_cmd[@]}")
cmp -s "$g_dir/TILES.TLI" "$d_dir/TILES.TLI" || { echo "glimro and dd copied different bytes" >&2; exit 1; }
cmp -s "$g_dir/TILES.TLI" "$f_dir/TILES.TLI" || { echo "glimro and the floor copied different bytes" >&2; exit 1; }
cmp -s "$g_dir/PAT.TXT" "$f_dir/PAT.TXT" || { echo "glimro and the floor wrote different scripts" >&2; exit 1; }
gm=$(peak_kb "$(fresh glimro)" "$glimro")
fm=$(peak_kb "$(fresh floor)" "$floor")
dm=$(peak_kb "$(fresh dd)" "${dd_cmd[@]}")

# The pause's writes: a game one byte short, the lines typed ahead in a file.
p_dir=$(fresh pause)
head -c 100643 "$work/KEEN1.EXE" >"$p_dir/KEEN1.EXE"
lines=10001
awk -v n=$lines 'BEGIN { for (i = 0; i < n; ++i) printf "a,b\r" }' >"$work/pause.in"
(cd "$p_dir" && strace -o "$work/pause.strace" -e trace=write "$glimro" <"$work/pause.in" >"$work/pause.out" 2>/dev/null) || true
w=$(grep -c '^write(' "$work/pause.strace")

# The terminal: the same game one byte short, 30 characters typed and none.
t_dir=$(fresh terminal)
head -c 100643 "$work/KEEN1.EXE" >"$t_dir/KEEN1.EXE"
typed=30
typed_bytes=$(cd "$t_dir" && "$work/bin/typing" $typed strace -o "$work/typed.strace" "$glimro")
(cd "$t_dir" && "$work/bin/typing" 0 strace -o "$work/none.strace" "$glimro" >/dev/null)
typed_writes=$(($(grep -c '^write(1,' "$work/typed.strace") - $(grep -c '^write(1,' "$work/none.strace")))
# The position request is the first write to the terminal.
startup_calls=$(awk '/^write\(1, "\\33(P|\[6n)/ { print NR - 1; exit }' "$work/none.strace")
signal_calls=$(grep -c '^rt_sig\(action\|procmask\)(' "$work/none.strace")

stripped=$work/glimro.stripped
strip -o "$stripped" "$glimro"
size=$(stat -c %s "$stripped")

printf 'glimro  %10d instructions  %6d KiB peak\n' "$g" "$gm"
printf 'floor   %10d instructions  %6d KiB peak\n' "$f" "$fm"
printf 'dd      %10d instructions  %6d KiB peak\n' "$d" "$dm"
awk -v g="$g" -v f="$f" -v d="$d" 'BEGIN {
  printf "above the floor %6d instructions\n", g - f
  printf "glimro / floor %7.3f (target <= 2.5)\n", g / f
  printf "glimro / dd    %7.3f (target <= 0.6)\n", g / d
}'
awk -v w="$w" -v n="$lines" 'BEGIN {
  printf "pause: %d writes for %d refused lines, %.2f a line (target <= 3)\n", w, n, w / n
}'
awk -v b="$typed_bytes" -v w="$typed_writes" -v n="$typed" 'BEGIN {
  printf "terminal: %d bytes in %d writes for %d typed characters,", b, w, n
  printf " %.2f bytes (target <= 8) and %.2f writes (target <= 1.2) a character;", b / n, w / n
  printf " the least 1 byte in 1 write\n"
}'
printf 'terminal start-up: %d system calls before the position request, %d signal calls in the run\n' \
  "$startup_calls" "$signal_calls"
printf 'stripped static binary: %d bytes\n' "$size"
