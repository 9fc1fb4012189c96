#!/usr/bin/env bash
# Builds glimro and runs every test: the optimised build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"

# What the tests need beyond a C++ toolchain with CMake and GoogleTest: the
# terminal emulator library the console tests drive the program through.
if ! pkg-config --exists vterm 2>/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y libvterm-dev pkg-config
fi

cmake --workflow --preset release
cmake --workflow --preset asan
