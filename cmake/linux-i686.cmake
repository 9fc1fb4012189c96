# glimro for Linux on 32-bit x86, cross-compiled; its tests run under qemu-i386-static.
#
#   ci/cross-deps.sh i386 && cmake --workflow --preset linux-i686
set(CMAKE_SYSTEM_PROCESSOR i686)
set(GLIMRO_CROSS_TRIPLET i686-linux-gnu)
set(GLIMRO_CROSS_DEB_ARCH i386)
set(GLIMRO_CROSS_MULTIARCH i386-linux-gnu)
set(GLIMRO_CROSS_QEMU qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
