# Run by CPack after it has made the packages. CPack's debug-symbol package
# (CPACK_DEBIAN_DEBUGINFO_PACKAGE) holds the right file, the debug
# information of the program under /usr/lib/debug/.build-id/, but not in the
# form Debian gives such a package: its md5sums name the files by their
# paths in CPack's staging tree, and it has no documentation directory. It is
# packed again in its place, before CPack copies it out, as Debian's own
# build makes it: md5sums by package path, the debug file not executable,
# and /usr/share/doc/tarnwick-dbgsym a link to tarnwick's documents (allowed
# since it depends on that very version of tarnwick). It keeps CPack's name,
# tarnwick-dbgsym_VERSION_ARCH.ddeb, which apt and lintian take as any
# other package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(TARNWICK_DPKG_DEB dpkg-deb REQUIRED)

set(ddebs ${CPACK_PACKAGE_FILES})
list(FILTER ddebs INCLUDE REGEX "-dbgsym_[^/]*\\.ddeb$")
list(LENGTH ddebs found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "CPack made ${found} debug-symbol packages, not one: ${CPACK_PACKAGE_FILES}")
endif()
set(tree "${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-repack")
file(REMOVE_RECURSE "${tree}")

function(tarnwick_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}): ${errors}")
  endif()
endfunction()

tarnwick_run(${TARNWICK_DPKG_DEB} --raw-extract "${ddebs}" "${tree}")

file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/lib/debug/*")
if(NOT debug_files)
  message(FATAL_ERROR "${ddebs} holds no file under /usr/lib/debug")
endif()
set(md5sums "")
foreach(file IN LISTS debug_files)
  file(CHMOD "${tree}/${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(MD5 "${tree}/${file}" sum)
  string(APPEND md5sums "${sum}  ${file}\n")
endforeach()
file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")

file(MAKE_DIRECTORY "${tree}/usr/share/doc")
file(CREATE_LINK tarnwick "${tree}/usr/share/doc/tarnwick-dbgsym" SYMBOLIC)

file(REMOVE "${ddebs}")
tarnwick_run(${TARNWICK_DPKG_DEB} --root-owner-group --build "${tree}" "${ddebs}")
file(REMOVE_RECURSE "${tree}")
