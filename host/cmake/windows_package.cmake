# The Windows installer (NSIS) and the portable zip, made with every build of the executable: the
# stripped kestrova.exe, WebView2Loader.dll beside it, and the licence texts of Kestrova and of the
# WebView2 SDK.
find_program(KESTROVA_MAKENSIS makensis REQUIRED)

set(KESTROVA_STAGE "${CMAKE_BINARY_DIR}/package")
set(KESTROVA_INSTALLER "${CMAKE_BINARY_DIR}/kestrova-${PROJECT_VERSION}-setup.exe")
set(KESTROVA_ZIP "${CMAKE_BINARY_DIR}/kestrova-${PROJECT_VERSION}-win64.zip")
set(KESTROVA_NSIS_SCRIPT "${KESTROVA_HOST}/packaging/windows/installer.nsi")
set(KESTROVA_PACKAGED kestrova.exe WebView2Loader.dll LICENSE.txt WebView2-LICENSE.txt)

add_custom_command(
  OUTPUT "${KESTROVA_INSTALLER}" "${KESTROVA_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${KESTROVA_STAGE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${KESTROVA_STAGE}"
  COMMAND "${CMAKE_STRIP}" -o "${KESTROVA_STAGE}/kestrova.exe" $<TARGET_FILE:kestrova>
  COMMAND "${CMAKE_COMMAND}" -E copy "${KESTROVA_WEBVIEW2_LOADER}" "${KESTROVA_STAGE}/WebView2Loader.dll"
  COMMAND "${CMAKE_COMMAND}" -E copy "${KESTROVA_ROOT}/LICENSE.txt" "${KESTROVA_STAGE}/LICENSE.txt"
  COMMAND "${CMAKE_COMMAND}" -E copy "${KESTROVA_WEBVIEW2_SDK}/LICENSE.txt" "${KESTROVA_STAGE}/WebView2-LICENSE.txt"
  COMMAND "${CMAKE_COMMAND}" -E copy "${KESTROVA_ICON_FILE}" "${KESTROVA_STAGE}/icon.ico"
  COMMAND "${KESTROVA_MAKENSIS}" -V2 "-DVERSION=${PROJECT_VERSION}" "-DSTAGE=${KESTROVA_STAGE}"
          "-DOUTFILE=${KESTROVA_INSTALLER}" "${KESTROVA_NSIS_SCRIPT}"
  COMMAND "${CMAKE_COMMAND}" -E rm -f "${KESTROVA_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E chdir "${KESTROVA_STAGE}"
          "${CMAKE_COMMAND}" -E tar cf "${KESTROVA_ZIP}" --format=zip ${KESTROVA_PACKAGED}
  DEPENDS kestrova "${KESTROVA_NSIS_SCRIPT}" "${KESTROVA_ROOT}/LICENSE.txt"
  COMMENT "Packaging the Windows installer and zip"
  VERBATIM)
add_custom_target(kestrova_windows_package ALL DEPENDS "${KESTROVA_INSTALLER}" "${KESTROVA_ZIP}")
