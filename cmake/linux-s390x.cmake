# glimro for Linux on IBM Z, 64-bit and big-endian, cross-compiled; its tests run under qemu-s390x-static.
#
#   ci/cross-deps.sh s390x && cmake --workflow --preset linux-s390x
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(GLIMRO_CROSS_TRIPLET s390x-linux-gnu)
set(GLIMRO_CROSS_DEB_ARCH s390x)
set(GLIMRO_CROSS_MULTIARCH s390x-linux-gnu)
set(GLIMRO_CROSS_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
