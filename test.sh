#!/usr/bin/env bash
# Builds glimro and runs every test: the optimised build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows build's
# tests under wine.
set -euo pipefail
cd "$(dirname "$0")"

# What the tests need beyond a C++ toolchain with CMake, Ninja and
# GoogleTest: the terminal emulator library the console tests drive the
# program through, and the Windows cross compiler with wine to run its tests.
needed=(pkg-config libvterm-dev g++-mingw-w64-x86-64-posix wine googletest tmux)
missing=()
for p in "${needed[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake --workflow --preset release
cmake --workflow --preset asan
ci/windows.sh
