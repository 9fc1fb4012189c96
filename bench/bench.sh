#!/usr/bin/env bash
# Instruction counts of glimro's work path beside dd copying the same 8,192
# bytes, both under callgrind in one run, and their peak resident memory.
# Target: glimro at most 0.8 times dd's instructions, and no more memory.
#
#   bench/bench.sh [path/to/glimro]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
glimro=${1:-$here/build/release/src/generator/glimro}
[ -x "$glimro" ] || { echo "no glimro at $glimro; build the release preset first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 100644 /dev/urandom >"$work/KEEN1.EXE"

# Instructions callgrind collected for one run of the command, in $work.
instructions() {
  (cd "$work" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null) |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
# Peak resident set size in kilobytes (GNU time; python's getrusage would
# count the interpreter it forked from).
peak_kb() {
  (cd "$work" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null | tail -n 1)
}

dd_cmd=(dd if=KEEN1.EXE of=DD.TLI bs=8192 skip=79370 count=8192 iflag=skip_bytes,count_bytes status=none)
g=$(instructions "$glimro")
d=$(instructions "${dd_cmd[@]}")
cmp -s "$work/TILES.TLI" "$work/DD.TLI" || { echo "glimro and dd copied different bytes" >&2; exit 1; }
gm=$(peak_kb "$glimro")
dm=$(peak_kb "${dd_cmd[@]}")

printf 'glimro  %10d instructions  %6d KiB peak\n' "$g" "$gm"
printf 'dd      %10d instructions  %6d KiB peak\n' "$d" "$dm"
awk -v g="$g" -v d="$d" 'BEGIN { printf "ratio   %10.3f (target <= 0.8)\n", g / d }'
