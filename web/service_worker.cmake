# Writes the page's service worker (sw.js) into the built page: the list of
# the page's files it keeps for use offline, and a version that is a digest
# of their names and bytes, so that the same files give the same worker and
# any change a new one.
#
#   cmake -DPAGE_DIR=... -DTEMPLATE=.../sw.js -P service_worker.cmake NAME...
set(names)
set(digests "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(CMAKE_ARGV${i} STREQUAL "-P")
    math(EXPR first "${i} + 2")
  endif()
endforeach()
foreach(i RANGE ${first} ${last})
  set(name "${CMAKE_ARGV${i}}")
  file(SHA256 "${PAGE_DIR}/${name}" digest)
  string(APPEND digests "${name} ${digest}\n")
  list(APPEND names "'${name}'")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING "${version}" 0 16 GLIMRO_PAGE_VERSION)
list(JOIN names ", " GLIMRO_PAGE_FILES)
configure_file("${TEMPLATE}" "${PAGE_DIR}/sw.js" @ONLY)
