# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the tree it installed for the
# Debian package, before it packs it: what only the package carries, and the
# forms Debian wants of what `cmake --install` puts in place.
#
#   usr/bin/glimro                       stripped as Debian's own packages are
#   usr/share/man/man1/glimro.1.gz       the page, compressed
#   usr/share/doc/glimro/copyright       LICENSE, in the machine-readable form
#   usr/share/doc/glimro/changelog.gz    packaging/changelog
#   usr/share/lintian/overrides/glimro   packaging/lintian-overrides
#
# and every file 0644 (the binary 0755) and every directory 0755, whatever
# the umask of the build. gzip runs with -9n: the best compression, which
# lintian asks for, and no name or time stamp in the header, so that the
# package is the same from build to build.

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(source "${CPACK_GLIMRO_SOURCE_DIR}")
find_program(GZIP gzip REQUIRED)
if(NOT CPACK_GLIMRO_STRIP)
  message(FATAL_ERROR "no strip program was found when glimro was configured")
endif()

# The newest entry of the changelog is the release being packaged.
file(STRINGS "${source}/packaging/changelog" newest LIMIT_COUNT 1)
string(FIND "${newest}" "glimro (${CPACK_PACKAGE_VERSION}) " at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "packaging/changelog has no entry for ${CPACK_PACKAGE_VERSION} at the top: ${newest}")
endif()

set(file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Symbols and the compiler's version strings in .comment: what Debian's
# packaging tools take out of every binary they package.
execute_process(
  COMMAND "${CPACK_GLIMRO_STRIP}" --strip-all --remove-section=.comment "${root}/bin/glimro"
  COMMAND_ERROR_IS_FATAL ANY)

execute_process(
  COMMAND "${GZIP}" -9nf "${root}/share/man/man1/glimro.1"
  COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${root}/share/man/man1/glimro.1.gz" PERMISSIONS ${file_permissions})

file(MAKE_DIRECTORY "${root}/share/doc/glimro")

# The copyright file: the notice and the permission text of LICENSE, the
# text as a field continues in a control file (each line indented by a
# space, an empty line written as " .").
file(READ "${source}/LICENSE" license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n(.+)$")
  message(FATAL_ERROR "${source}/LICENSE has no \"Copyright (c)\" line followed by the licence text")
endif()
set(GLIMRO_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" GLIMRO_LICENSE)
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" GLIMRO_LICENSE "${GLIMRO_LICENSE}")
string(REPLACE "\n" "\n " GLIMRO_LICENSE " ${GLIMRO_LICENSE}")
configure_file("${source}/packaging/copyright.in" "${root}/share/doc/glimro/copyright" @ONLY)
file(CHMOD "${root}/share/doc/glimro/copyright" PERMISSIONS ${file_permissions})

execute_process(
  COMMAND "${GZIP}" -9nc "${source}/packaging/changelog"
  OUTPUT_FILE "${root}/share/doc/glimro/changelog.gz"
  COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${root}/share/doc/glimro/changelog.gz" PERMISSIONS ${file_permissions})

file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
configure_file("${source}/packaging/lintian-overrides" "${root}/share/lintian/overrides/glimro" COPYONLY)
file(CHMOD "${root}/share/lintian/overrides/glimro" PERMISSIONS ${file_permissions})

# Every directory 0755, as Debian wants them, whatever the umask of the
# build: the ones cmake --install made are only what mkdir left of 0755.
file(GLOB_RECURSE directories LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path IN LISTS directories)
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
