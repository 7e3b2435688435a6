# Script mode (cmake -P), run by the build: lays out the files of the Windows packages in STAGE,
# then makes the installer and the zip from them and writes SHA256SUMS beside both.
#
# Every byte that could tell one build from another is fixed: the files get one mode and one time
# (SOURCE_DATE_EPOCH, in UTC: a zip stores local time), the zip lists them in the list's order and
# holds no other times, owners or extra fields (zip -X: libarchive, behind `cmake -E tar`, would
# store the files' access and change times), and the installer stores no file times
# (installer.nsi says SetDateSave off).
#   -DSTAGE -DSTRIP -DEXE -DLOADER -DLICENSE -DWEBVIEW2_LICENSE -DNOTICES -DICON -DMAKENSIS
#   -DZIP_PROGRAM -DNSIS_SCRIPT -DVERSION -DIDENTIFIER -DPRODUCT -DPUBLISHER -DINSTALLER -DZIP -DSOURCE_DATE_EPOCH
foreach(name STAGE STRIP EXE LOADER LICENSE WEBVIEW2_LICENSE NOTICES ICON MAKENSIS ZIP_PROGRAM NSIS_SCRIPT VERSION
             IDENTIFIER PRODUCT PUBLISHER INSTALLER ZIP SOURCE_DATE_EPOCH)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "windows_package_files.cmake needs -D${name}=")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " line)
    message(FATAL_ERROR "failed (${status}): ${line}")
  endif()
endfunction()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
# strip writes a new time into the PE header: SOURCE_DATE_EPOCH's, where it is set, else the clock's.
set(ENV{SOURCE_DATE_EPOCH} "${SOURCE_DATE_EPOCH}")
run("${STRIP}" -o "${STAGE}/kestrova.exe" "${EXE}")
file(COPY_FILE "${LOADER}" "${STAGE}/WebView2Loader.dll")
file(COPY_FILE "${LICENSE}" "${STAGE}/LICENSE.txt")
file(COPY_FILE "${WEBVIEW2_LICENSE}" "${STAGE}/WebView2-LICENSE.txt")
file(COPY_FILE "${NOTICES}" "${STAGE}/THIRD-PARTY-NOTICES.txt")
file(COPY_FILE "${ICON}" "${STAGE}/icon.ico")
# The order the zip lists them in, the program first.
set(packaged kestrova.exe WebView2Loader.dll LICENSE.txt WebView2-LICENSE.txt THIRD-PARTY-NOTICES.txt)
list(TRANSFORM packaged PREPEND "${STAGE}/" OUTPUT_VARIABLE packaged_paths)
file(CHMOD ${packaged_paths} "${STAGE}/icon.ico" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(ENV{TZ} "UTC")
run(touch --date "@${SOURCE_DATE_EPOCH}" ${packaged_paths} "${STAGE}/icon.ico")

run("${MAKENSIS}" -V2 "-DVERSION=${VERSION}" "-DSTAGE=${STAGE}" "-DIDENTIFIER=${IDENTIFIER}"
    "-DPRODUCT=${PRODUCT}" "-DPUBLISHER=${PUBLISHER}" "-DOUTFILE=${INSTALLER}" "${NSIS_SCRIPT}")

file(REMOVE "${ZIP}")
run("${CMAKE_COMMAND}" -E chdir "${STAGE}" "${ZIP_PROGRAM}" -X -D -q "${ZIP}" ${packaged})

include("${CMAKE_CURRENT_LIST_DIR}/checksums.cmake")
get_filename_component(folder "${INSTALLER}" DIRECTORY)
kestrova_write_checksums("${folder}" "${INSTALLER}" "${ZIP}")
