#!/usr/bin/env bash
# Runs a built glimro as its user does, in temporary game folders, and checks
# what it does on the work path and on the rejection path:
#   - a KEEN1.EXE of exactly 100,644 bytes: status 0, nothing printed,
#     TILES.TLI bytes 0x1360A to 0x15609 of it, PAT.TXT the patch script,
#     the game unchanged;
#   - one of another length: the two advice lines and the prompt, the line
#     typed on standard input echoed, status 1, no file written.
#
#   ci/check-program.sh COMMAND...    e.g. qemu-aarch64-static dist/x/glimro
#
# The command is run with the game folder as its working directory; a
# relative program path is taken from where this script was started.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND..." >&2; exit 2; }
command=("$@")
for i in "${!command[@]}"; do
  # Paths to files given relative to here stay right in the game folder.
  if [ -e "${command[$i]}" ]; then command[$i]="$(realpath "${command[$i]}")"; fi
done
what="${command[*]}"

fail() {
  echo "check-program: $what: $*" >&2
  exit 1
}

work="$(mktemp -d "${TMPDIR:-/tmp}/glimro-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT

mkdir "$work/work-path" && cd "$work/work-path"
head -c 100644 /dev/urandom >KEEN1.EXE
cp KEEN1.EXE ../game.orig
status=0
"${command[@]}" </dev/null >../out.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the work path ended with status $status: $(cat ../out.txt)"
[ ! -s ../out.txt ] || fail "the work path printed: $(cat ../out.txt)"
dd if=../game.orig of=../tiles.expected iflag=skip_bytes,count_bytes skip=$((0x1360A)) count=8192 bs=8192 status=none
cmp TILES.TLI ../tiles.expected || fail "TILES.TLI is not bytes 0x1360A to 0x15609 of KEEN1.EXE"
printf '\r\n%s\r\n%s\r\n' "#'Patch' the tiles for Keen 1.34:" '%patchfile $1340A "TILES.TLI"' >../pat.expected
cmp PAT.TXT ../pat.expected || fail "PAT.TXT is not the patch script"
cmp KEEN1.EXE ../game.orig || fail "KEEN1.EXE was changed"
[ "$(ls | sort | tr '\n' ' ')" = "KEEN1.EXE PAT.TXT TILES.TLI " ] || fail "the work path left: $(ls)"

mkdir "$work/rejected" && cd "$work/rejected"
head -c 1000 /dev/urandom >KEEN1.EXE
status=0
printf 'ok\r' | "${command[@]}" >../out.txt 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the rejection path ended with status $status"
printf '%s\r\n%s\r\n? ok\r\n' "I canot recognize this executable!" \
  "Possibly you need to PK decompress it?" >../out.expected
cmp ../out.txt ../out.expected || fail "the rejection path printed: $(od -c ../out.txt)"
[ "$(ls)" = KEEN1.EXE ] || fail "the rejection path wrote files: $(ls)"

echo "check-program: $what: the work path and the rejection path as expected"
