# Cross-compiling glimro and its tests for another Linux machine with
# Debian's cross compilers, the tests run under qemu-user. Included by the
# toolchain file of each machine (cmake/linux-<arch>.cmake), which sets
#   GLIMRO_CROSS_TRIPLET     the GNU triplet (aarch64-linux-gnu, ...)
#   GLIMRO_CROSS_DEB_ARCH    Debian's name of the architecture (arm64, ...)
#   GLIMRO_CROSS_MULTIARCH   Debian's directory of its libraries (i386-linux-gnu, ...)
#   GLIMRO_CROSS_QEMU        the qemu-user program that runs its binaries
#                            (none where the host runs them itself)
# and CMAKE_SYSTEM_PROCESSOR.
#
# Everything is linked statically: qemu-user then needs no dynamic loader
# or shared library of the other machine. GoogleTest is compiled from
# Debian's googletest sources (cmake/windows-gtest.cmake); the terminal
# emulator library the terminal tests use is the other machine's
# libvterm-dev, unpacked by ci/cross-deps.sh into build/cross-deps/<arch>,
# as its libc6 cannot always be installed beside the host's.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${GLIMRO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${GLIMRO_CROSS_TRIPLET}-g++)

set(GLIMRO_CROSS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/cross-deps/${GLIMRO_CROSS_DEB_ARCH}")
get_filename_component(GLIMRO_CROSS_DEPS "${GLIMRO_CROSS_DEPS}" ABSOLUTE)

set(CMAKE_FIND_ROOT_PATH /usr/${GLIMRO_CROSS_TRIPLET} ${GLIMRO_CROSS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the other machine's libvterm, its paths under the
# unpacked tree.
set(ENV{PKG_CONFIG_LIBDIR} "${GLIMRO_CROSS_DEPS}/usr/lib/${GLIMRO_CROSS_MULTIARCH}/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${GLIMRO_CROSS_DEPS}")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs, and GoogleTest's discovery of their cases, run under
# qemu-user.
if(GLIMRO_CROSS_QEMU)
  find_program(GLIMRO_QEMU ${GLIMRO_CROSS_QEMU} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GLIMRO_QEMU})
endif()
