# The window icon: the first (32x32) image of icons/icon.ico, decoded at build time into the
# pixel array declared in core/window_icon.hpp. Re-generated whenever the icon file changes.

# A cross build runs the decoder of its native tools tree instead.
if(NOT TARGET kestrova_decode_icon)
  find_package(PNG REQUIRED)
  add_executable(kestrova_decode_icon ${KESTROVA_HOST}/tools/decode_icon.cpp)
  target_link_libraries(kestrova_decode_icon PRIVATE PNG::PNG kestrova_warnings)
endif()

set(KESTROVA_ICON_FILE "${KESTROVA_HOST}/icons/icon.ico")
set(KESTROVA_WINDOW_ICON_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/window_icon.cpp")
add_custom_command(
  OUTPUT "${KESTROVA_WINDOW_ICON_SOURCE}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
  COMMAND kestrova_decode_icon "${KESTROVA_ICON_FILE}" "${KESTROVA_WINDOW_ICON_SOURCE}"
  DEPENDS kestrova_decode_icon "${KESTROVA_ICON_FILE}"
  COMMENT "Decoding the window icon from icon.ico"
  VERBATIM)

add_library(kestrova_window_icon STATIC "${KESTROVA_WINDOW_ICON_SOURCE}")
target_include_directories(kestrova_window_icon PUBLIC ${KESTROVA_HOST}/src)
target_link_libraries(kestrova_window_icon PRIVATE kestrova_warnings)
