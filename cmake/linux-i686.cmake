# glimro for Linux on 32-bit x86, cross-compiled; its tests run directly, as
# the x86_64 kernel runs 32-bit x86 programs through the same system calls a
# 32-bit kernel has. (qemu-i386 7.2 answers a pselect6 with a signal mask at
# once, with no descriptor ready, and so cannot run the standard input's
# wait for a break.)
#
#   ci/cross-deps.sh i386 && cmake --workflow --preset linux-i686
set(CMAKE_SYSTEM_PROCESSOR i686)
set(GLIMRO_CROSS_TRIPLET i686-linux-gnu)
set(GLIMRO_CROSS_DEB_ARCH i386)
set(GLIMRO_CROSS_MULTIARCH i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
