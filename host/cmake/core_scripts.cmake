# The scripts the core hands the window shell (src/core/scripts/*.js), compiled into the core as
# text constants declared in core/script_sources.hpp. Rebuilt whenever a script changes.
set(KESTROVA_SCRIPT_DIR "${KESTROVA_HOST}/src/core/scripts")
foreach(script IN ITEMS bridge link_hook)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/generated/script_${script}.cpp")
  add_custom_command(
    OUTPUT "${source}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${KESTROVA_SCRIPT_DIR}/${script}.js -DOUTPUT=${source}
            -DNAME=kestrova::script_sources::${script} -DHEADER=core/script_sources.hpp
            -P "${KESTROVA_HOST}/cmake/embed_text.cmake"
    DEPENDS "${KESTROVA_SCRIPT_DIR}/${script}.js" "${KESTROVA_HOST}/cmake/embed_text.cmake"
    COMMENT "Embedding the ${script} script"
    VERBATIM)
  target_sources(kestrova_core PRIVATE "${source}")
endforeach()
