#!/usr/bin/env bash
# Installs what the tests need where it is missing, builds glimro and runs
# every test: the optimised build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Windows build's tests under wine, and the
# web page's tests in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")"

# What the tests need beyond a C++ compiler, CMake and Ninja, as Debian
# packages: GoogleTest (libgtest-dev is what find_package(GTest) finds;
# googletest holds the sources the Windows and web builds compile), the
# terminal emulator library the console tests drive the program through,
# the Windows cross compiler with wine to run its tests, tmux for the Windows
# console in a terminal, lintian for the Debian package's check; a virtual
# X display with xdotool, the seven real terminals the console is tried in,
# Mesa's drivers for the two that draw with OpenGL (with EGL, and the X
# libraries alacritty opens at run time, which its package does not
# depend on), and fonts for them all.
needed=(libgtest-dev googletest pkg-config libvterm-dev g++-mingw-w64-x86-64-posix wine tmux lintian
  xvfb xdotool xterm rxvt-unicode stterm mlterm xfce4-terminal kitty alacritty libgl1-mesa-dri
  libegl1 libegl-mesa0 libxcursor1 libxrandr2 libxi6 libxkbcommon-x11-0 libx11-xcb1
  fonts-dejavu-core)
# The web page's: Debian's emscripten, Node.js with npm, and Chromium for
# the browser tests, each where its command is missing.
ci/install-missing.sh "${needed[@]}" emcc:emscripten node:nodejs npm:npm chromium:chromium
# The npm packages package-lock.json names: xterm.js for the page,
# puppeteer-core to drive Chromium (it downloads no browser).
npm ci --no-audit --no-fund

cmake --workflow --preset tests
cmake --workflow --preset asan
ci/windows.sh
cmake --workflow --preset web
