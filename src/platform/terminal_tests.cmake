# The terminal layer tested through a pseudo-terminal whose other end is an
# emulated terminal (libvterm). The harness serves any test that runs a
# program on a terminal; no real terminal is needed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)

add_library(glimro_vterm_harness STATIC vterm_harness.cpp)
target_include_directories(glimro_vterm_harness PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(glimro_vterm_harness PUBLIC PkgConfig::VTERM util glimro_host)

# Drives the terminal layer by commands on its command line.
add_executable(screen_probe screen_probe.cpp)
target_link_libraries(screen_probe PRIVATE glimro_host)

glimro_test(terminal_test SOURCES terminal_test.cpp LIBRARIES glimro_vterm_harness)
target_compile_definitions(terminal_test PRIVATE GLIMRO_SCREEN_PROBE="$<TARGET_FILE:screen_probe>")
add_dependencies(terminal_test screen_probe)
