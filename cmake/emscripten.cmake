# The web build: Debian's emscripten, compiling for WebAssembly.
#
# Emscripten's own CMake platform file, found through em-config wherever
# the package put it. Its system libraries come prebuilt with the package;
# nothing here asks for an emscripten port, which would be downloaded.
find_program(GLIMRO_EM_CONFIG em-config REQUIRED)
execute_process(COMMAND ${GLIMRO_EM_CONFIG} EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE GLIMRO_EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
include(${GLIMRO_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# emcc minifies the JavaScript it links with acorn, which Debian installs
# outside Node's default search path.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()

# The program's failures and its break end unwind by C++ exceptions, which
# emscripten compiles to abort unless told otherwise: every file is compiled,
# and the program linked, with exception catching on.
# Link-time optimisation takes about a tenth off the program the page loads.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions -flto")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -flto")

# The page's size counts for more than its speed, which the browser has to
# spare (the work path takes some tens of milliseconds): the optimised build
# is optimised for size.
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -DNDEBUG" CACHE STRING "Flags of the optimised web build")
