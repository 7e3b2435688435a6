# CPack runs this once the package is made, before it copies it to its output folder.
#
# CPack writes the package's three members with the modes the builder's umask gave them, and its
# ar headers record those modes. The package is put together again by ar in deterministic mode
# (owner 0, time 0, mode 0644 for every member), in the same order, so that it is the same bytes
# whatever the umask. Then SHA256SUMS goes to the output folder, beside where the package lands.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(work "${package}.members")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND "${CPACK_KESTROVA_AR}" t "${package}" OUTPUT_VARIABLE members
                  RESULT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${CPACK_KESTROVA_AR}" x "${package}" WORKING_DIRECTORY "${work}" RESULT_VARIABLE extracted)
  string(REPLACE "\n" ";" members "${members}")
  if(NOT listed EQUAL 0 OR NOT extracted EQUAL 0 OR NOT members MATCHES "^debian-binary;control\\.tar")
    message(FATAL_ERROR "Cannot read the members of ${package}")
  endif()
  file(REMOVE "${package}")
  execute_process(COMMAND "${CPACK_KESTROVA_AR}" rcD "${package}" ${members} WORKING_DIRECTORY "${work}"
                  RESULT_VARIABLE written)
  if(NOT written EQUAL 0)
    message(FATAL_ERROR "Cannot write ${package} again")
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()

include("${CPACK_KESTROVA_CHECKSUMS}")
kestrova_write_checksums("${CPACK_PACKAGE_DIRECTORY}" ${CPACK_PACKAGE_FILES})
