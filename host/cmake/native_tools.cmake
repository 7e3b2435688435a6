# A cross build runs the build-time programs of a native tree (configured with
# -DKESTROVA_TOOLS_ONLY=ON and built first) under the same target names.
if(NOT KESTROVA_NATIVE_TOOLS)
  message(FATAL_ERROR "A cross build needs -DKESTROVA_NATIVE_TOOLS=<native build tree with the build-time programs>")
endif()
foreach(tool kestrova_embed_assets kestrova_word_table kestrova_decode_icon)
  if(NOT EXISTS "${KESTROVA_NATIVE_TOOLS}/${tool}")
    message(FATAL_ERROR "Missing build-time program ${KESTROVA_NATIVE_TOOLS}/${tool}: build the native tools tree first")
  endif()
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION "${KESTROVA_NATIVE_TOOLS}/${tool}")
endforeach()
