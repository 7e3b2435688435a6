# CPack runs this once the package is made, before it copies it to its output folder: SHA256SUMS
# goes to that folder, beside where the package lands.
include("${CPACK_KESTROVA_CHECKSUMS}")
kestrova_write_checksums("${CPACK_PACKAGE_DIRECTORY}" ${CPACK_PACKAGE_FILES})
