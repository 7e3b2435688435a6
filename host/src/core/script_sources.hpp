#pragma once

#include <string_view>

// The files of src/core/scripts as they are, compiled in at build time (cmake/core_scripts.cmake).
// Their @NAME@ placeholders are filled by scripts.cpp.
namespace kestrova::script_sources {

extern const std::string_view bridge;
extern const std::string_view link_hook;

}  // namespace kestrova::script_sources
