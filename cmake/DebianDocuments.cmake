# Run by CPack on the staged installation, before it packs the .deb: Debian
# wants the licence as .../doc/tarnwick/copyright and a compressed changelog
# beside it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(GLOB_RECURSE licence LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/tarnwick/LICENSE")
list(LENGTH licence found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "the staged installation holds ${found} doc/tarnwick/LICENSE files, not one")
endif()
get_filename_component(docdir "${licence}" DIRECTORY)
file(RENAME "${licence}" "${docdir}/copyright")
execute_process(
  COMMAND gzip -9 -n -c "${CPACK_TARNWICK_DEBIAN_CHANGELOG}"
  OUTPUT_FILE "${docdir}/changelog.gz"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of the Debian changelog failed: ${status}")
endif()
