# glimro for Linux on 64-bit ARM, cross-compiled; its tests run under qemu-aarch64-static.
#
#   ci/cross-deps.sh arm64 && cmake --workflow --preset linux-aarch64
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GLIMRO_CROSS_TRIPLET aarch64-linux-gnu)
set(GLIMRO_CROSS_DEB_ARCH arm64)
set(GLIMRO_CROSS_MULTIARCH aarch64-linux-gnu)
set(GLIMRO_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
