# Installing glimro and its manual page, and the Debian package of them:
#
#   cmake --preset release && cmake --build --preset release
#   cd build/release && cpack -G DEB
#
# gives glimro_<version>_<arch>.deb, with /usr/bin/glimro (stripped), the
# manual page gzipped, the copyright file made from LICENSE, the changelog
# from packaging/changelog and the lintian override of packaging/ (see
# cmake/deb-files.cmake, which cpack runs on the package's tree). Its
# dependencies are computed by dpkg-shlibdeps (from dpkg-dev) from what the
# binary links against. A plain `cmake --install` puts the binary and the
# uncompressed page in place, nothing else. The Windows build installs its
# binary only.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/doc/glimro.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(GLIMRO_PACKAGE_MAINTAINER "glimro developers <glimro@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME glimro)
set(CPACK_PACKAGE_VENDOR "glimro developers")
set(CPACK_PACKAGE_CONTACT "${GLIMRO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract the tiles of Keen 1.34 and write a patch script")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLIMRO_PACKAGE_MAINTAINER}")
# A tool for the game, not a game.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; CPack puts the summary line before it and indents
# its lines as the control file wants them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "glimro prepares a tile patch for version 1.34 of the game whose executable
is KEEN1.EXE. Run in the game's directory, it checks that KEEN1.EXE is the
uncompressed executable it knows (exactly 100,644 bytes long), copies the
game's 8,192-byte tile block out of it into TILES.TLI, and writes PAT.TXT, a
patch script that puts TILES.TLI back into the game at image offset $1340A.

It is a native port of a small MS-DOS utility used by game modders and
behaves like it, byte for byte and key for key, on a terminal or with
redirected standard input and output.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # glimro_1.0.0_amd64.deb
# A cross build's package is for the machine it was built for (its toolchain
# file names Debian's architecture), not for the one that built it.
if(CMAKE_CROSSCOMPILING AND GLIMRO_CROSS_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${GLIMRO_CROSS_DEB_ARCH})
endif()

# The Debian package's own files, the binary stripped and the page gzipped,
# all done on the tree cpack installed (CPACK_ variables reach the script).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-files.cmake)
set(CPACK_GLIMRO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_GLIMRO_STRIP ${CMAKE_STRIP})

include(CPack)
