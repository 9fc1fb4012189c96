# The flags of an optimised build, in one place.
#
# - No path of the machine it was built on in any output: the source and
#   build trees are named by relative names in whatever the compiler writes
#   (debug information, __FILE__), so that the same commit gives the same
#   bytes in any checkout.
# - Sections the program does not reach removed at the link: each function
#   and each object in a section of its own, and the linker keeps only
#   those reached from the entry point.
# - Link-time optimisation (GLIMRO_LTO, on for the release builds): the
#   program optimised as one unit, which takes out what no call reaches
#   across files.
option(GLIMRO_LTO "Link-time optimisation of the optimised build" OFF)

if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  file(RELATIVE_PATH _glimro_source_from_build "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
  string(REGEX REPLACE "/$" "" _glimro_source_from_build "${_glimro_source_from_build}")
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=${_glimro_source_from_build}"
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
  if(NOT EMSCRIPTEN)
    add_compile_options(-ffunction-sections -fdata-sections)
    add_link_options(-Wl,--gc-sections)
  endif()
endif()

if(GLIMRO_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT _glimro_lto_supported OUTPUT _glimro_lto_output LANGUAGES CXX)
  if(NOT _glimro_lto_supported)
    message(FATAL_ERROR "Link-time optimisation is not supported here: ${_glimro_lto_output}")
  endif()
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
endif()
