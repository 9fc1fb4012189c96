# The demonstration run (cmake --build --preset demo): glimro on a game
# folder made under the build tree, so that a newcomer sees the work path
# succeed with nothing but a compiler, CMake and Ninja, and nothing appears
# in the checkout. Its KEEN1.EXE is made up: text of the one length glimro
# accepts, 100,644 bytes, with no byte of the game.
#
#   cmake -DGLIMRO=path/to/glimro -DDEMO_DIR=build/release/demo -DSOURCE_DIR=. -P cmake/demo.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${DEMO_DIR}")
file(MAKE_DIRECTORY "${DEMO_DIR}")
set(line "Not the game: a made-up KEEN1.EXE of the length glimro accepts.\n")
string(LENGTH "${line}" line_length)
math(EXPR lines "100644 / ${line_length} + 1")
string(REPEAT "${line}" ${lines} text)
string(SUBSTRING "${text}" 0 100644 text)
file(WRITE "${DEMO_DIR}/KEEN1.EXE" "${text}")

# Standard input from nowhere: were the file rejected, the prompt would end
# at once instead of waiting.
execute_process(COMMAND "${GLIMRO}" WORKING_DIRECTORY "${DEMO_DIR}" INPUT_FILE /dev/null RESULT_VARIABLE status)

set(problems "")
if(NOT status STREQUAL "0")
  string(APPEND problems " exit status ${status}, not 0;")
endif()
file(SIZE "${DEMO_DIR}/KEEN1.EXE" game_size)
if(EXISTS "${DEMO_DIR}/TILES.TLI" AND EXISTS "${DEMO_DIR}/PAT.TXT")
  # 0x1360A is 79370: where the tile block starts in the game.
  file(READ "${DEMO_DIR}/KEEN1.EXE" block OFFSET 79370 LIMIT 8192 HEX)
  file(READ "${DEMO_DIR}/TILES.TLI" tiles HEX)
  if(NOT tiles STREQUAL block)
    string(APPEND problems " TILES.TLI is not the 8,192 bytes from 0x1360A on;")
  endif()
  file(SIZE "${DEMO_DIR}/PAT.TXT" script_size)
  if(NOT script_size EQUAL 68)
    string(APPEND problems " PAT.TXT has ${script_size} bytes, not 68;")
  endif()
else()
  string(APPEND problems " TILES.TLI and PAT.TXT were not both written;")
endif()
if(NOT game_size EQUAL 100644)
  string(APPEND problems " KEEN1.EXE changed;")
endif()
if(problems)
  message(FATAL_ERROR "The demonstration run failed:${problems}")
endif()

file(RELATIVE_PATH folder "${SOURCE_DIR}" "${DEMO_DIR}")
file(RELATIVE_PATH program "${SOURCE_DIR}" "${GLIMRO}")
file(READ "${DEMO_DIR}/PAT.TXT" script)
string(REPLACE "\r" "" script "${script}")
message("glimro ran in ${folder} on a made-up KEEN1.EXE of 100,644 bytes and ended")
message("with status 0: TILES.TLI holds the 8,192 bytes from 0x1360A on, and PAT.TXT")
message("the patch script:\n${script}")
message("For real use, run ${program} in the game's folder,\nor install it (see README.md).")
