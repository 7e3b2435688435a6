# Writes a C++ source that defines one text file's content as a std::string_view constant.
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DNAME=<qualified name> -DHEADER=<include> -P embed_text.cmake
file(READ "${INPUT}" text)
set(delimiter "kestrova_text")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter )${delimiter}\"")
endif()
# Written whole beside the target, then moved over it only when it changed (as every build-time
# program writes: "<target>.partial", then into place).
file(WRITE "${OUTPUT}.partial"
  "// Generated from ${INPUT} at build time; edit that file instead.\n"
  "#include \"${HEADER}\"\n\n"
  "const std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n")
file(COPY_FILE "${OUTPUT}.partial" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.partial")
