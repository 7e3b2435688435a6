# THIRD-PARTY-NOTICES.txt: every component compiled or linked into the executable, each with its
# licence text, written at build time from the licence files the components come with: the
# copyright file of the Debian package that installed it, the licence in an unpacked source
# package, the NuGet package's licence. No copy is kept in the tree, so an upgraded package
# brings its own text with the next build.
#
# kestrova_notice(<name> DESCRIPTION <text> PROBES <file>... | LICENSE <file>... FROM <origin>)
#   PROBES: files the build really uses (a header, a library); the Debian packages that installed
#   them are named, and the first one's copyright file is the licence text.
#   LICENSE/FROM: licence and notice files that did not come from an installed package, and
#   where they did.
# kestrova_write_notices(<output> [WINDOWS]): the build step writing the file; WINDOWS writes it
#   as Windows' text viewers and the installer's licence page read it (write_notices.cmake).

set(KESTROVA_NOTICES_LIST "" CACHE INTERNAL "")

function(kestrova_owning_package file out_var)
  set(candidates "${file}")
  file(REAL_PATH "${file}" real)
  list(APPEND candidates "${real}")
  foreach(candidate IN LISTS candidates)
    execute_process(COMMAND dpkg-query --search "${candidate}" OUTPUT_VARIABLE owner
                    RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0)
      # "package[:arch][, other]: path": the first package.
      string(REGEX REPLACE "[:,].*" "" owner "${owner}")
      set(${out_var} "${owner}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "No installed Debian package holds ${file}, so its licence cannot be named")
endfunction()

function(kestrova_notice name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;FROM" "PROBES;LICENSE")
  if("${name}${arg_DESCRIPTION}${arg_FROM}" MATCHES "[;|\t]")
    message(FATAL_ERROR "The notice of ${name}: no ';', '|' or tab in its name, description or origin")
  endif()
  set(licence "${arg_LICENSE}")
  set(origin "${arg_FROM}")
  if(arg_PROBES)
    set(packages "")
    foreach(probe IN LISTS arg_PROBES)
      if(NOT EXISTS "${probe}")
        message(FATAL_ERROR "The notice of ${name} looks for ${probe}, which is not there")
      endif()
      kestrova_owning_package("${probe}" package)
      list(APPEND packages "${package}")
    endforeach()
    list(REMOVE_DUPLICATES packages)
    list(GET packages 0 first)
    set(licence "/usr/share/doc/${first}/copyright")
    list(JOIN packages ", " origin)
    set(origin "the Debian package ${origin}")
  endif()
  foreach(file IN LISTS licence)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "The licence file of ${name}, ${file}, is not there")
    endif()
  endforeach()
  # One record per component: fields split by tabs, licence files by '|', which no name or path
  # here holds.
  list(JOIN licence "|" licence)
  set(list ${KESTROVA_NOTICES_LIST})
  list(APPEND list "${name}\t${arg_DESCRIPTION}\t${origin}\t${licence}")
  set(KESTROVA_NOTICES_LIST "${list}" CACHE INTERNAL "")
endfunction()

function(kestrova_write_notices output)
  set(windows OFF)
  if("WINDOWS" IN_LIST ARGN)
    set(windows ON)
  endif()
  set(manifest "${CMAKE_BINARY_DIR}/packaging/notices.list")
  set(licences "")
  set(content "")
  foreach(record IN LISTS KESTROVA_NOTICES_LIST)
    string(APPEND content "${record}\n")
    string(REGEX REPLACE ".*\t" "" licence "${record}")
    string(REPLACE "|" ";" licence "${licence}")
    list(APPEND licences ${licence})
  endforeach()
  # Rewritten only when it changes, so that a configure run alone rebuilds nothing.
  file(WRITE "${manifest}.new" "${content}")
  configure_file("${manifest}.new" "${manifest}" COPYONLY)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${manifest}" "-DOUTPUT=${output}" "-DWINDOWS=${windows}"
            "-DPRODUCT=${KESTROVA_PRODUCT_NAME}" -P "${KESTROVA_HOST}/cmake/write_notices.cmake"
    DEPENDS "${manifest}" ${licences} "${KESTROVA_HOST}/cmake/write_notices.cmake"
    COMMENT "Writing the third-party notices"
    VERBATIM)
  add_custom_target(kestrova_notices ALL DEPENDS "${output}")
endfunction()
