# Writes a C++ header with the validation text as the page's script declares it, so that the
# native command and the page show the same words. Fails when the script no longer declares it
# (or declares it more than once), rather than letting the two drift apart.
#   cmake -DSCRIPT=<script.js> -DOUTPUT=<header> -P page_text.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${SCRIPT}" script)
# A single-quoted text without quotes, backslashes or semicolons, so it can go into C++ as written
# (and a CMake list of matches stays one element per match).
set(declaration "const VALIDATION_MESSAGE = '([^'\";\\\\\n]+)'")
string(REGEX MATCHALL "${declaration}" found "${script}")
list(LENGTH found count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${SCRIPT}: expected one declaration of the form \"const VALIDATION_MESSAGE = '...';\", found ${count}")
endif()
string(REGEX REPLACE "${declaration}" "\\1" text "${found}")
# Written whole beside the target, then moved into place (as every build-time program writes).
file(WRITE "${OUTPUT}.partial" "// Generated at build time from ${SCRIPT}.
#pragma once

#include <string_view>

namespace kestrova {

// The text shown when a required input is not positive.
inline constexpr std::string_view validation_text = \"${text}\";

}  // namespace kestrova
")
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
