#!/usr/bin/env bash
# The Windows build and its tests: glimro.exe and the test programs
# cross-compiled with mingw-w64 (preset windows), run under wine by CTest.
#
# Needs the Debian packages g++-mingw-w64-x86-64-posix, wine, googletest
# (the GoogleTest sources), cmake and ninja-build; tmux for the check of the
# console in a terminal, which is skipped without it.
set -euo pipefail
cd "$(dirname "$0")/.."

# A wine prefix of this run's own, ended with everything wine started in it.
WINEPREFIX="$(mktemp -d)"
export WINEPREFIX
export WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# Setting up a new prefix prints its progress and complaints on stderr.
# Now and then a first wineboot in a new prefix fails without a word (seen
# with several prefixes starting at once); a second try in a clean prefix
# settles it.
echo "windows: creating the wine prefix"
booted=false
for attempt in 1 2; do
  if wineboot -i </dev/null >"$WINEPREFIX/wineboot.log" 2>&1; then
    booted=true
    break
  fi
  echo "windows: wineboot failed (attempt $attempt)" >&2
  cat "$WINEPREFIX/wineboot.log" >&2
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX"
done
$booted || exit 1

# One wineserver for the whole run (once the one wineboot started has gone,
# as a second cannot start beside it), and wine's background services
# started now, by a program that ends at once: started by a test instead,
# they would hold CTest's output pipe open and every test would wait on them.
wineserver -w
wineserver -p
wine cmd /c exit 0 </dev/null >/dev/null 2>&1

cmake --preset windows
cmake --build --preset windows

# The header and resources of glimro.exe as Windows's loader and Explorer
# find them: a console program for Windows 6.0 (Vista) and later, without a
# time stamp, carrying its version information (resource type 16) and its
# manifest (24). The strings inside are read back by the tests, through
# Windows's own calls.
exe=build/windows/src/generator/glimro.exe
header="$(TZ=UTC x86_64-w64-mingw32-objdump -p "$exe")"
for line in '^Time/Date\s+Thu Jan  1 00:00:00 1970' '^MajorSubsystemVersion\s+6$' \
  '^MinorSubsystemVersion\s+0$' '^Subsystem\s+00000003\s+\(Windows CUI\)' \
  'Entry: ID: 0x000010,' 'Entry: ID: 0x000018,'; do
  grep -qP "$line" <<<"$header" || {
    echo "windows: glimro.exe's header or resources lack: $line" >&2
    exit 1
  }
done

ctest --preset windows </dev/null

# The console: glimro.exe in a terminal, where wine draws its console.
if command -v tmux >/dev/null; then
  ci/windows-console.sh build/windows/src/generator/glimro.exe build/windows/test/e2e/win32_console_check.exe
else
  echo "windows: no tmux, the console in a terminal was not checked"
fi
