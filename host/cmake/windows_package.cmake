# The Windows installer (NSIS) and the portable zip, made with every build of the executable: the
# stripped kestrova.exe, WebView2Loader.dll beside it, the licence texts of Kestrova and of the
# WebView2 SDK, and the notices of what the executable is built from; SHA256SUMS beside them.
find_program(KESTROVA_MAKENSIS makensis REQUIRED)
find_program(KESTROVA_ZIP_PROGRAM zip REQUIRED)

# What the executable is built from: Brotli, compiled from its Debian source package; the JSON
# library's headers; and, linked statically (-static), the mingw-w64 runtime with winpthreads and
# GCC's runtime libraries. WebView2Loader.dll comes beside it from the NuGet package.
include("${KESTROVA_HOST}/cmake/third_party_notices.cmake")
get_filename_component(brotli_package "${KESTROVA_BROTLI_SOURCE}" NAME)
kestrova_notice("Brotli" DESCRIPTION "The Brotli decoder, compiled in, which unpacks the embedded page."
                LICENSE "${KESTROVA_BROTLI_SOURCE}/LICENSE" FROM "the Debian source package ${brotli_package}")
# The Windows build reads a copy of the headers Debian's nlohmann-json3-dev installs here
# (scripts/build-windows).
set(KESTROVA_JSON_ORIGIN "/usr/include/nlohmann/json.hpp" CACHE FILEPATH "The JSON header the Windows build's copy comes from")
kestrova_notice("nlohmann/json" DESCRIPTION "JSON for Modern C++, compiled in from its headers."
                PROBES "${KESTROVA_JSON_ORIGIN}")
function(kestrova_toolchain_file name out_var)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" "-print-file-name=${name}" OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out_var} "${path}" PARENT_SCOPE)
endfunction()
kestrova_toolchain_file(crt2.o crt)
kestrova_toolchain_file(libmingwex.a mingwex)
kestrova_toolchain_file(libwinpthread.a winpthread)
kestrova_notice("mingw-w64 runtime and winpthreads"
                DESCRIPTION "The C runtime start-up and support code and the POSIX threads library, linked in statically."
                PROBES "${crt}" "${mingwex}" "${winpthread}")
kestrova_toolchain_file(libstdc++.a libstdcxx)
kestrova_toolchain_file(libgcc.a libgcc)
kestrova_toolchain_file(libssp.a libssp)
kestrova_notice("GCC runtime libraries (libstdc++, libgcc, libssp)"
                DESCRIPTION "The C++ standard library, the compiler's support code and its stack protector and fortified C library calls, linked in statically under the GCC Runtime Library Exception."
                PROBES "${libstdcxx}" "${libgcc}" "${libssp}")
kestrova_notice("Microsoft Edge WebView2 SDK (WebView2Loader.dll)"
                DESCRIPTION "The loader beside kestrova.exe, which finds the installed WebView2 runtime, and its header, compiled in."
                LICENSE "${KESTROVA_WEBVIEW2_SDK}/LICENSE.txt" "${KESTROVA_WEBVIEW2_SDK}/NOTICE.txt"
                FROM "the NuGet package Microsoft.Web.WebView2 ${KESTROVA_WEBVIEW2_VERSION}")
set(KESTROVA_NOTICES "${CMAKE_BINARY_DIR}/packaging/THIRD-PARTY-NOTICES.txt")
kestrova_write_notices("${KESTROVA_NOTICES}" WINDOWS)

set(KESTROVA_STAGE "${CMAKE_BINARY_DIR}/package")
set(KESTROVA_INSTALLER "${CMAKE_BINARY_DIR}/kestrova-${PROJECT_VERSION}-setup.exe")
set(KESTROVA_ZIP "${CMAKE_BINARY_DIR}/kestrova-${PROJECT_VERSION}-win64.zip")
set(KESTROVA_NSIS_SCRIPT "${KESTROVA_HOST}/packaging/windows/installer.nsi")
set(KESTROVA_PACKAGE_SCRIPT "${KESTROVA_HOST}/cmake/windows_package_files.cmake")

add_custom_command(
  OUTPUT "${KESTROVA_INSTALLER}" "${KESTROVA_ZIP}" "${CMAKE_BINARY_DIR}/SHA256SUMS"
  COMMAND "${CMAKE_COMMAND}" "-DSTAGE=${KESTROVA_STAGE}" "-DSTRIP=${CMAKE_STRIP}" "-DEXE=$<TARGET_FILE:kestrova>"
          "-DLOADER=${KESTROVA_WEBVIEW2_LOADER}" "-DLICENSE=${KESTROVA_ROOT}/LICENSE.txt"
          "-DWEBVIEW2_LICENSE=${KESTROVA_WEBVIEW2_SDK}/LICENSE.txt" "-DNOTICES=${KESTROVA_NOTICES}"
          "-DICON=${KESTROVA_ICON_FILE}" "-DMAKENSIS=${KESTROVA_MAKENSIS}" "-DZIP_PROGRAM=${KESTROVA_ZIP_PROGRAM}" "-DNSIS_SCRIPT=${KESTROVA_NSIS_SCRIPT}"
          "-DVERSION=${PROJECT_VERSION}" "-DIDENTIFIER=${KESTROVA_APP_ID}" "-DPRODUCT=${KESTROVA_PRODUCT_NAME}"
          "-DPUBLISHER=${KESTROVA_COMPANY}"
          "-DINSTALLER=${KESTROVA_INSTALLER}" "-DZIP=${KESTROVA_ZIP}"
          "-DSOURCE_DATE_EPOCH=${KESTROVA_SOURCE_DATE_EPOCH}" -P "${KESTROVA_PACKAGE_SCRIPT}"
  DEPENDS kestrova "${KESTROVA_NSIS_SCRIPT}" "${KESTROVA_HOST}/packaging/windows/webview2_runtime.nsh" "${KESTROVA_PACKAGE_SCRIPT}" "${KESTROVA_HOST}/cmake/checksums.cmake"
          "${KESTROVA_ROOT}/LICENSE.txt" "${KESTROVA_NOTICES}" "${KESTROVA_ICON_FILE}"
  COMMENT "Packaging the Windows installer and zip"
  VERBATIM)
add_custom_target(kestrova_windows_package ALL DEPENDS "${KESTROVA_INSTALLER}" "${KESTROVA_ZIP}")
