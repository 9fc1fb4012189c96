#!/usr/bin/env bash
# Builds the Debian package of glimro from a release build (or takes the one
# PACKAGE_DEB names, such as ci/release.sh's), has lintian
# check it (any error or warning fails), installs it, runs the installed
# /usr/bin/glimro on a made-up KEEN1.EXE in a temporary directory, checks
# what it wrote and that man finds its page, and removes the package again.
#
# Needs root (or sudo) for dpkg, and cmake, ninja-build, g++, dpkg-dev
# (dpkg-shlibdeps, which computes the package's dependencies), lintian,
# man-db and file.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${PACKAGE_BUILD_DIR:-build/package}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

fail() {
  echo "package: $*" >&2
  exit 1
}

if [ -n "${PACKAGE_DEB:-}" ]; then
  deb="$(realpath "$PACKAGE_DEB")"
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLIMRO_TESTS=OFF >/dev/null
  cmake --build "$build" --target glimro
  rm -f "$build"/glimro_*.deb
  (cd "$build" && cpack -G DEB)
  deb="$(ls "$build"/glimro_*.deb)"
fi
echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

# Debian's own checks, the informational ones shown too. The shipped
# override must still silence something: a stale one would hide the tag if
# it came back later by mistake. (No --show-overrides: with it, lintian
# 2.116 counts the overridden tag as an error again.)
echo "== lintian"
lintian_out="$(lintian --fail-on error,warning --display-info "$deb" 2>&1)" ||
  fail "lintian finds errors or warnings: $lintian_out"
echo "$lintian_out"
if grep -q 'unused-override' <<<"$lintian_out"; then
  fail "a lintian override is no longer needed: $lintian_out"
fi
echo "lintian: no error or warning"

work="$(mktemp -d "${TMPDIR:-/tmp}/glimro-package.XXXXXX")"
installed=""
cleanup() {
  if [ -n "$installed" ]; then $sudo dpkg --purge glimro >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# As the README installs it.
(cd "$(dirname "$deb")" && $sudo apt install -o DPkg::Lock::Timeout=900 -y "./$(basename "$deb")")
installed=yes
[ -x /usr/bin/glimro ] || fail "/usr/bin/glimro is not installed"
for f in /usr/share/doc/glimro/copyright /usr/share/doc/glimro/changelog.gz /usr/share/lintian/overrides/glimro; do
  [ -f "$f" ] || fail "$f is not installed"
done
file /usr/bin/glimro

# The work path: a game of exactly 100,644 bytes, whatever it holds.
cd "$work"
head -c 100644 /dev/urandom >KEEN1.EXE
cp KEEN1.EXE game.orig
status=0
/usr/bin/glimro </dev/null >out.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the work path ended with status $status"
[ ! -s out.txt ] || fail "the work path printed: $(cat out.txt)"
dd if=game.orig of=tiles.expected iflag=skip_bytes,count_bytes skip=$((0x1360A)) count=8192 bs=8192 status=none
cmp TILES.TLI tiles.expected || fail "TILES.TLI is not bytes 0x1360A to 0x15609 of KEEN1.EXE"
printf '\r\n%s\r\n%s\r\n' "#'Patch' the tiles for Keen 1.34:" '%patchfile $1340A "TILES.TLI"' >pat.expected
cmp PAT.TXT pat.expected || fail "PAT.TXT is not the patch script"
cmp KEEN1.EXE game.orig || fail "KEEN1.EXE was changed"
echo "work path: TILES.TLI ($(stat -c %s TILES.TLI) bytes) and PAT.TXT ($(stat -c %s PAT.TXT) bytes) as expected"

# The rejection path, answered from standard input.
mkdir rejected && cd rejected
head -c 1000 /dev/urandom >KEEN1.EXE
status=0
printf 'ok\r' | /usr/bin/glimro >out.txt 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the rejection path ended with status $status"
printf '%s\r\n%s\r\n? ok\r\n' "I canot recognize this executable!" \
  "Possibly you need to PK decompress it?" >out.expected
cmp out.txt out.expected || fail "the rejection path printed: $(od -c out.txt)"
[ ! -e TILES.TLI ] && [ ! -e PAT.TXT ] || fail "the rejection path wrote files"
echo "rejection path: the advice, the prompt, status 1, no file written"
cd "$work"

page="$(man -w glimro)" || fail "man does not find the page of glimro"
[ "$page" = /usr/share/man/man1/glimro.1.gz ] || fail "man finds $page"
warnings="$(MANWIDTH=80 man --warnings glimro 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "the page renders with warnings: $warnings"
echo "manual page: $page"

$sudo dpkg --purge glimro
installed=""
[ ! -e /usr/bin/glimro ] || fail "/usr/bin/glimro is still there after removing the package"
[ ! -e /usr/share/man/man1/glimro.1.gz ] || fail "the manual page is still there after removing the package"
[ ! -e /usr/share/doc/glimro ] || fail "/usr/share/doc/glimro is still there after removing the package"
[ ! -e /usr/share/lintian/overrides/glimro ] || fail "the lintian override is still there after removing the package"
echo "package: installed, checked and removed"
