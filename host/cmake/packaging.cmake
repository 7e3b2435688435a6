# Installing and packaging on Linux. `cmake --install` lays out the executable, its desktop
# entry, the icon in every hicolor size, the AppStream metadata and the licence; CPack turns the
# same layout (under /usr) into a Debian package.

if(TARGET kestrova AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(GNUInstallDirs)

  set(KESTROVA_APP_ID "com.varnholt.kestrova")
  set(KESTROVA_PACKAGING_DIR "${KESTROVA_HOST}/packaging/linux")
  set(KESTROVA_ICON_DIR "${KESTROVA_HOST}/icons")

  install(TARGETS kestrova RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${KESTROVA_PACKAGING_DIR}/${KESTROVA_APP_ID}.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  # The release version comes from project(VERSION), like the package's.
  configure_file("${KESTROVA_PACKAGING_DIR}/${KESTROVA_APP_ID}.metainfo.xml.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/packaging/${KESTROVA_APP_ID}.metainfo.xml" @ONLY)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/${KESTROVA_APP_ID}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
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

  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGE_NAME "kestrova")
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_PACKAGE_VENDOR "Varnholt")
  set(CPACK_PACKAGE_CONTACT "Varnholt")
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

  include(CPack)
endif()
