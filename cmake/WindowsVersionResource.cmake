# The version resource of tarnwick.exe (cmake/windows/tarnwick.rc.in): the
# product name, the file and product version from project(VERSION), and the
# copyright line of LICENSE, so that the one version and the one licence
# text say it everywhere.
if(NOT WIN32)
  return()
endif()
enable_language(RC)

file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE TARNWICK_COPYRIGHT REGEX "^Copyright ")
list(LENGTH TARNWICK_COPYRIGHT copyright_lines)
if(NOT copyright_lines EQUAL 1)
  message(FATAL_ERROR "LICENSE holds ${copyright_lines} lines that begin with \"Copyright \", not one")
endif()

# The four numbers of the fixed part; a version of three has 0 as its fourth.
set(TARNWICK_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH}")
if(PROJECT_VERSION_TWEAK STREQUAL "")
  string(APPEND TARNWICK_VERSION_COMMAS ",0")
else()
  string(APPEND TARNWICK_VERSION_COMMAS ",${PROJECT_VERSION_TWEAK}")
endif()
set(TARNWICK_COMPANY "${CPACK_PACKAGE_VENDOR}")
set(TARNWICK_FILE_DESCRIPTION "Tarnwick regular-expression search")
# A double quote inside a string of the resource script is written twice.
foreach(value TARNWICK_COPYRIGHT TARNWICK_COMPANY TARNWICK_FILE_DESCRIPTION)
  string(REPLACE "\"" "\"\"" ${value} "${${value}}")
endforeach()

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows/tarnwick.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.rc @ONLY)
target_sources(tarnwick PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.rc)
