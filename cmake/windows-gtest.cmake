# GoogleTest for the Windows build, compiled from the sources Debian's
# googletest package installs: the host's libgtest is a Linux library.
#
# Included before find_package(GTest): the targets made here are what
# FindGTest then reports, so the same find_package line serves both builds.
set(GLIMRO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
if(NOT EXISTS ${GLIMRO_GTEST_SOURCE}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${GLIMRO_GTEST_SOURCE}: install Debian's googletest package")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
add_subdirectory(${GLIMRO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# GoogleTest's own build names its targets GTest::gtest and GTest::gtest_main
# too (since 1.11); older sources did not.
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

# FindGTest takes these as found and keeps the targets above.
set(GTEST_INCLUDE_DIR ${GLIMRO_GTEST_SOURCE}/googletest/include CACHE PATH "" FORCE)
set(GTEST_LIBRARY gtest CACHE STRING "" FORCE)
set(GTEST_MAIN_LIBRARY gtest_main CACHE STRING "" FORCE)
