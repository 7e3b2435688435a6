# Installing and packaging on Linux. `cmake --install` lays out the executable, its desktop
# entry, the icon in every hicolor size, the AppStream metadata, the manual page, the licence, the
# third-party notices and the changelog; CPack turns the same layout (under /usr) into a Debian
# package, the same bytes from every build of one commit, with SHA256SUMS beside it.

if(TARGET kestrova AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(GNUInstallDirs)

  set(KESTROVA_PACKAGING_DIR "${KESTROVA_HOST}/packaging/linux")
  set(KESTROVA_ICON_DIR "${KESTROVA_HOST}/icons")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/packaging")
  # Folders made by the install get these modes whatever the umask of the one who builds.
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  install(TARGETS kestrova RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  # The desktop entry and the metadata are named by the application id; the release version
  # comes from project(VERSION), like the package's.
  configure_file("${KESTROVA_PACKAGING_DIR}/app.desktop.in" "${generated}/${KESTROVA_APP_ID}.desktop" @ONLY)
  install(FILES "${generated}/${KESTROVA_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  configure_file("${KESTROVA_PACKAGING_DIR}/app.metainfo.xml.in" "${generated}/${KESTROVA_APP_ID}.metainfo.xml" @ONLY)
  install(FILES "${generated}/${KESTROVA_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  foreach(size IN ITEMS 16 24 32 48 64 128)
    install(FILES "${KESTROVA_ICON_DIR}/${size}x${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME "${KESTROVA_APP_ID}.png")
  endforeach()
  install(FILES "${KESTROVA_ICON_DIR}/128x128@2x.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps"
          RENAME "${KESTROVA_APP_ID}.png")
  # Where Debian looks for a package's licence.
  install(FILES "${KESTROVA_ROOT}/LICENSE.txt" DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME copyright)

  # What the executable is built from: the JSON library, compiled in from its headers; the C
  # library's start-up files and the compiler's runtime support, linked in statically from their
  # archives. Everything else it links is a shared library of the system.
  include("${KESTROVA_HOST}/cmake/third_party_notices.cmake")
  get_target_property(json_include nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
  list(GET json_include 0 json_include)
  kestrova_notice("nlohmann/json" DESCRIPTION "JSON for Modern C++, compiled in from its headers."
                  PROBES "${json_include}/nlohmann/json.hpp")
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=crt1.o OUTPUT_VARIABLE crt1
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libc_nonshared.a
                  OUTPUT_VARIABLE libc_nonshared OUTPUT_STRIP_TRAILING_WHITESPACE)
  kestrova_notice("GNU C Library start-up files"
                  DESCRIPTION "crt1.o, crti.o, crtn.o and libc_nonshared.a, linked in statically."
                  PROBES "${crt1}" "${libc_nonshared}")
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-libgcc-file-name OUTPUT_VARIABLE libgcc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  kestrova_notice("GCC runtime library (libgcc)"
                  DESCRIPTION "The compiler's start-up and support code, linked in statically under the GCC Runtime Library Exception."
                  PROBES "${libgcc}")
  set(KESTROVA_NOTICES "${generated}/THIRD-PARTY-NOTICES.txt")
  kestrova_write_notices("${KESTROVA_NOTICES}")
  install(FILES "${KESTROVA_NOTICES}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

  # The manual page and the Debian changelog, dated with the commit (release.cmake) and
  # compressed without a name or time in their headers.
  string(TIMESTAMP KESTROVA_RELEASE_DATE "%Y-%m-%d" UTC)
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file("${KESTROVA_PACKAGING_DIR}/kestrova.1.in" "${generated}/kestrova.1" @ONLY)
  file(WRITE "${generated}/changelog.new"
       "kestrova (${PROJECT_VERSION}) stable; urgency=medium\n\n"
       "  * Release ${PROJECT_VERSION}.\n\n"
       " -- ${KESTROVA_MAINTAINER}  ${changelog_date}\n")
  configure_file("${generated}/changelog.new" "${generated}/changelog" COPYONLY)
  find_program(KESTROVA_GZIP gzip REQUIRED)
  add_custom_command(
    OUTPUT "${generated}/kestrova.1.gz" "${generated}/changelog.gz"
    COMMAND "${KESTROVA_GZIP}" -9 --no-name --force --keep kestrova.1 changelog
    DEPENDS "${generated}/kestrova.1" "${generated}/changelog"
    WORKING_DIRECTORY "${generated}"
    COMMENT "Compressing the manual page and the changelog"
    VERBATIM)
  add_custom_target(kestrova_documents ALL DEPENDS "${generated}/kestrova.1.gz" "${generated}/changelog.gz")
  install(FILES "${generated}/kestrova.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${generated}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGE_NAME "kestrova")
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_PACKAGE_VENDOR "${KESTROVA_COMPANY}")
  set(CPACK_PACKAGE_CONTACT "${KESTROVA_MAINTAINER}")
  set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.kestrova.com/")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Silver investment return calculator")
  set(CPACK_RESOURCE_FILE_LICENSE "${KESTROVA_ROOT}/LICENSE.txt")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_SOURCE_GENERATOR "")

  set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
  set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # The summary above is the synopsis line; this is the extended description below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Kestrova projects what a silver investment could be worth after a number of\n"
      "years. From the initial investment, the silver price per ounce, the period,\n"
      "the expected annual return, inflation and fees it shows the ounces bought,\n"
      "the projected future value, the total and inflation-adjusted return and the\n"
      "net profit, with a month-by-month chart.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  # Runtime dependencies come from the libraries the executable really links (GTK 3, Brotli and
  # what they pull in), with the versions dpkg-shlibdeps derives. The web engine is loaded at
  # run time, once the window is up, so the scan cannot see it: it is named here (2.40 brings the
  # reply-capable script message handler the bridge uses). The engine runs its web process in a
  # bubblewrap sandbox, with xdg-dbus-proxy filtering its session bus.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libwebkit2gtk-4.1-0 (>= 2.40), bubblewrap, xdg-dbus-proxy")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  # The same bytes from every build of one commit: xz records no time, as gzip would; the staged
  # files get the commit's time and fixed folder modes before they are archived (deb_stage.cmake);
  # the package's members are put together again without the umask's modes, and SHA256SUMS goes
  # beside the package (deb_finish.cmake).
  set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
  set(CPACK_KESTROVA_SOURCE_DATE_EPOCH "${KESTROVA_SOURCE_DATE_EPOCH}")
  set(CPACK_PRE_BUILD_SCRIPTS "${KESTROVA_HOST}/cmake/deb_stage.cmake")
  set(CPACK_KESTROVA_CHECKSUMS "${KESTROVA_HOST}/cmake/checksums.cmake")
  set(CPACK_KESTROVA_AR "${CMAKE_AR}")
  set(CPACK_POST_BUILD_SCRIPTS "${KESTROVA_HOST}/cmake/deb_finish.cmake")

  include(CPack)
endif()
