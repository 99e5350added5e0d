# Debian's hardening flags for every target of the tree: the ones that
# dpkg-buildflags gives a package built with DEB_BUILD_MAINT_OPTIONS=hardening=+all
# (fortified C library calls, the stack protector, read-only relocations
# bound at start). The package is made from such a tree and the suites run
# in one, so the program that is tested is the program that is shipped.
#
# Only the hardening flags are taken: optimisation and debug information
# stay the build type's, and source paths are not remapped, so that the
# debug information names the files where they are.
#
# On by default in an optimised Linux build of the program alone; off for
# Windows, the sanitizers and the fuzzers, which have instruments of their
# own, and for a Debug build (fortified calls need optimisation).
set(tarnwick_hardening_default OFF)
if(NOT WIN32 AND NOT TARNWICK_SANITIZE AND NOT TARNWICK_THREAD_SANITIZER AND NOT TARNWICK_FUZZ
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  find_program(TARNWICK_DPKG_BUILDFLAGS dpkg-buildflags)
  if(TARNWICK_DPKG_BUILDFLAGS)
    set(tarnwick_hardening_default ON)
  endif()
endif()
option(TARNWICK_HARDENING
       "Build with Debian's hardening flags from dpkg-buildflags (fortify, stack protector, relro, bindnow)"
       ${tarnwick_hardening_default})

if(NOT TARNWICK_HARDENING)
  return()
endif()
if(WIN32)
  message(FATAL_ERROR "TARNWICK_HARDENING gives Debian's flags, for the Linux build only")
endif()
if(TARNWICK_SANITIZE)
  message(FATAL_ERROR "TARNWICK_HARDENING and TARNWICK_SANITIZE exclude each other: "
                      "fortified library calls escape the sanitizers' checks")
endif()
find_program(TARNWICK_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT TARNWICK_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "TARNWICK_HARDENING needs dpkg-buildflags: apt-get install dpkg-dev")
endif()

# Asks dpkg-buildflags for one kind of flags and keeps the hardening ones.
function(tarnwick_hardening_flags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${TARNWICK_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed: ${status}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*|f(file|debug|macro)-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

tarnwick_hardening_flags(CPPFLAGS tarnwick_cppflags)
tarnwick_hardening_flags(CXXFLAGS tarnwick_cxxflags)
tarnwick_hardening_flags(LDFLAGS tarnwick_ldflags)
# The four that the package is checked for; lintian names any that is missing.
set(tarnwick_hardening_all ${tarnwick_cppflags} ${tarnwick_cxxflags} ${tarnwick_ldflags})
foreach(wanted "^-D_FORTIFY_SOURCE=[1-9]$" "^-fstack-protector-strong$" "^-Wl,-z,relro$" "^-Wl,-z,now$")
  set(found ${tarnwick_hardening_all})
  list(FILTER found INCLUDE REGEX "${wanted}")
  if(NOT found)
    message(FATAL_ERROR "dpkg-buildflags gave no flag matching ${wanted}: ${tarnwick_hardening_all}")
  endif()
endforeach()
message(STATUS "Hardening flags: ${tarnwick_hardening_all}")
add_compile_options(${tarnwick_cppflags} ${tarnwick_cxxflags})
add_link_options(${tarnwick_ldflags})
