# Script mode (cmake -P): writes THIRD-PARTY-NOTICES.txt from the list third_party_notices.cmake
# made at configure time, one component per line: name, what it is, where it came from, licence
# files (split by '|'), separated by tabs.
#   -DMANIFEST=<list> -DOUTPUT=<file> -DWINDOWS=ON|OFF -DPRODUCT=<name>
# WINDOWS: lines end in CR LF and the text starts with a UTF-8 byte order mark, which Windows' text
# viewers and the installer's licence page need to show it as UTF-8.
file(STRINGS "${MANIFEST}" records)
# Narrower than the installer's notices box, where a longer rule wraps onto a second line.
string(REPEAT "=" 48 rule)
set(text "")
string(APPEND text "${PRODUCT} is built with the following third-party components. Each is\n"
       "named below with its licence text, as it came with the component.\n\n")
foreach(record IN LISTS records)
  string(REPLACE "\t" ";" fields "${record}")
  list(GET fields 0 name)
  string(APPEND text "  - ${name}\n")
endforeach()
foreach(record IN LISTS records)
  string(REPLACE "\t" ";" fields "${record}")
  list(GET fields 0 name)
  list(GET fields 1 description)
  list(GET fields 2 origin)
  list(GET fields 3 licences)
  string(APPEND text "\n${rule}\n${name}\n${description}\nLicence text from ${origin}:\n${rule}\n")
  string(REPLACE "|" ";" licences "${licences}")
  foreach(licence IN LISTS licences)
    file(READ "${licence}" licence_text)
    string(REGEX REPLACE "\r\n" "\n" licence_text "${licence_text}")
    string(REGEX REPLACE "\n+$" "" licence_text "${licence_text}")
    string(APPEND licence_text "\n")
    string(APPEND text "\n${licence_text}")
  endforeach()
endforeach()
if(WINDOWS)
  string(REPLACE "\n" "\r\n" text "${text}")
  string(ASCII 239 187 191 bom)
  string(PREPEND text "${bom}")
endif()
file(WRITE "${OUTPUT}.partial" "${text}")
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
