# What every release artefact shares: the product's identity, set once here and handed to the
# code, the Linux desktop files and the Windows installer; and the time the artefacts carry.
#
# The time is SOURCE_DATE_EPOCH when the caller sets it, otherwise the time of the checked-out
# commit: two builds of one commit then write the same bytes, wherever and whenever they run.
set(KESTROVA_APP_ID "com.varnholt.kestrova")
set(KESTROVA_PRODUCT_NAME "Kestrova")
set(KESTROVA_COMPANY "Varnholt")
set(KESTROVA_MAINTAINER "Varnholt <kestrova@kestrova.com>")

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(KESTROVA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                    WORKING_DIRECTORY "${KESTROVA_ROOT}" OUTPUT_VARIABLE KESTROVA_SOURCE_DATE_EPOCH
                    RESULT_VARIABLE git_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A new commit changes the time: configure again when HEAD moves.
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --absolute-git-dir
                    WORKING_DIRECTORY "${KESTROVA_ROOT}" OUTPUT_VARIABLE git_dir
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS "${git_dir}/logs/HEAD")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
    endif()
  endif()
  if(NOT git_status EQUAL 0 OR NOT KESTROVA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    # A source tree without its history (an unpacked archive): its own top file's time.
    file(TIMESTAMP "${KESTROVA_ROOT}/CMakeLists.txt" KESTROVA_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
if(NOT KESTROVA_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH '${KESTROVA_SOURCE_DATE_EPOCH}' is not a number of seconds")
endif()
# string(TIMESTAMP) reads it from the environment: the dates the configure step writes (manual
# page, changelog) are then the commit's.
set(ENV{SOURCE_DATE_EPOCH} "${KESTROVA_SOURCE_DATE_EPOCH}")

# Paths of this checkout stay out of the objects (debug information, __FILE__), so that two
# clones at different places build the same executable.
add_compile_options("-ffile-prefix-map=${KESTROVA_ROOT}/=")
# The mingw-w64 linker writes the time of linking into a PE header unless told not to. Set here,
# not in the toolchain file's initial flags, so that a build tree configured before gets it too.
if(WIN32)
  add_link_options("LINKER:--no-insert-timestamp")
endif()
