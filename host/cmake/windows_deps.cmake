# Libraries of the Windows build, all from Debian packages at build time: Brotli compiled from its
# unpacked source package, nlohmann-json from an include directory holding only `nlohmann`, and
# GoogleTest from its source package for the unit tests.
set(KESTROVA_BROTLI_SOURCE "" CACHE PATH "Unpacked Brotli source package (its c/ directory is compiled)")
set(KESTROVA_JSON_INCLUDE "" CACHE PATH "Directory holding only the nlohmann header directory")
set(KESTROVA_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources (Debian package googletest)")

foreach(dir KESTROVA_BROTLI_SOURCE KESTROVA_JSON_INCLUDE)
  if(NOT ${dir})
    message(FATAL_ERROR "The Windows build needs -D${dir}=... (scripts/build-windows sets it)")
  endif()
endforeach()
if(NOT EXISTS "${KESTROVA_BROTLI_SOURCE}/c/include/brotli/decode.h")
  message(FATAL_ERROR "No Brotli sources in ${KESTROVA_BROTLI_SOURCE}")
endif()
if(NOT EXISTS "${KESTROVA_JSON_INCLUDE}/nlohmann/json.hpp")
  message(FATAL_ERROR "No nlohmann/json.hpp in ${KESTROVA_JSON_INCLUDE}")
endif()

file(GLOB KESTROVA_BROTLI_COMMON "${KESTROVA_BROTLI_SOURCE}/c/common/*.c")
file(GLOB KESTROVA_BROTLI_DEC "${KESTROVA_BROTLI_SOURCE}/c/dec/*.c")
file(GLOB KESTROVA_BROTLI_ENC "${KESTROVA_BROTLI_SOURCE}/c/enc/*.c")
add_library(kestrova_brotlicommon STATIC ${KESTROVA_BROTLI_COMMON})
target_include_directories(kestrova_brotlicommon SYSTEM PUBLIC "${KESTROVA_BROTLI_SOURCE}/c/include")
add_library(kestrova_brotlidec STATIC ${KESTROVA_BROTLI_DEC})
target_link_libraries(kestrova_brotlidec PUBLIC kestrova_brotlicommon)
# The encoder serves the tests only, as on Linux.
add_library(kestrova_brotlienc STATIC EXCLUDE_FROM_ALL ${KESTROVA_BROTLI_ENC})
target_link_libraries(kestrova_brotlienc PUBLIC kestrova_brotlicommon)
add_library(PkgConfig::BROTLIDEC ALIAS kestrova_brotlidec)
add_library(PkgConfig::BROTLIENC ALIAS kestrova_brotlienc)

add_library(kestrova_json INTERFACE)
target_include_directories(kestrova_json SYSTEM INTERFACE "${KESTROVA_JSON_INCLUDE}")
add_library(nlohmann_json::nlohmann_json ALIAS kestrova_json)

# Test discovery and the tests run the Windows programs under Wine with a prefix of this build's own,
# never the one in the home directory.
set(KESTROVA_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix for the Windows tests")
set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${KESTROVA_WINEPREFIX}" WINEDEBUG=-all wine)
# Tests are listed when CTest runs, so building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

if(NOT EXISTS "${KESTROVA_GTEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest sources in ${KESTROVA_GTEST_SOURCE} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# It defines GTest::gtest and GTest::gtest_main, as the native package does.
add_subdirectory("${KESTROVA_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
