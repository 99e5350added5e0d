# Installation and the Debian package. `cmake --install` puts the program in
# bin, the manual page in share/man/man1 and the documents in
# share/doc/tarnwick; `cpack` in the build tree makes tarnwick_VERSION_amd64.deb
# from the same installation.
include(GNUInstallDirs)

install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Installed compressed, as Debian's policy asks of manual pages; man reads
# either form. -n leaves the name and time out, so the same page always gives
# the same bytes.
find_program(TARNWICK_GZIP gzip REQUIRED)
set(TARNWICK_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.1.gz)
add_custom_command(OUTPUT ${TARNWICK_MAN_PAGE}
  COMMAND ${TARNWICK_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/doc/tarnwick.1 > ${TARNWICK_MAN_PAGE}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/tarnwick.1
  VERBATIM)
add_custom_target(tarnwick_man_page ALL DEPENDS ${TARNWICK_MAN_PAGE})
install(FILES ${TARNWICK_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(TARNWICK_MAINTAINER "The Tarnwick developers <tarnwick@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "${TARNWICK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "regular-expression search of files and standard input")
set(CPACK_PACKAGE_DESCRIPTION [=[
Tarnwick reads every file that a wildcard file pattern names, or standard
input, decodes each file by its byte-order mark (UTF-8 or UTF-16), tests
every line with a PCRE pattern and writes the lines that match under a
header naming their file. Options fold ASCII case, list file names only,
count the lines or invert the test. Output lines end with CR LF.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
# The program is packed stripped, and its debug information goes to
# tarnwick-dbgsym as /usr/lib/debug/.build-id/NN/REST.debug, where gdb and
# addr2line look for the file of a program's build ID: a failure report's
# offset in the installed program can be placed once that package is in.
# (CPACK_STRIP_FILES would strip before the debug information is taken.)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the program links (dpkg-shlibdeps), so
# that it names Debian's libpcre3 and libc at the versions the build used.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian keeps a package's licence in /usr/share/doc/PACKAGE/copyright and
# wants a changelog beside it; the staged tree is rearranged before packing.
# CPack hands its scripts only the CPACK_ variables.
set(CPACK_TARNWICK_DEBIAN_CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/DebianDocuments.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/DebianDebugSymbols.cmake)

include(CPack)
