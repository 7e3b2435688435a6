# kestrova_write_checksums(<folder> <file>...): writes <folder>/SHA256SUMS, in the format
# `sha256sum --check` reads: one "<hash>  <name>" line per file, in the given order. The files are
# to be published in that folder, beside the list.
function(kestrova_write_checksums folder)
  set(lines "")
  foreach(file IN LISTS ARGN)
    file(SHA256 "${file}" hash)
    get_filename_component(name "${file}" NAME)
    string(APPEND lines "${hash}  ${name}\n")
  endforeach()
  file(WRITE "${folder}/SHA256SUMS" "${lines}")
endfunction()
