# Cross-compiling glimro for 64-bit Windows with mingw-w64 on Debian.
#
# The -posix compilers: GoogleTest needs std::thread and std::mutex, which
# the win32 thread model of mingw-w64's libstdc++ lacks. Everything is linked
# statically, so the programs need no DLL beside them (none of mingw's
# runtime DLLs is on a Windows machine, nor in a fresh wine prefix).
#
#   cmake --preset windows && cmake --build --preset windows && ctest --preset windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs, and GoogleTest's discovery of their cases, run under wine.
# Its debugging channels stay quiet, so that a test's output is the test's.
set(CMAKE_CROSSCOMPILING_EMULATOR env;WINEDEBUG=-all;wine)
