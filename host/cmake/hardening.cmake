# The hardening of the release builds, set here rather than read from dpkg-buildflags: the same
# flags on every machine, whatever DEB_*_MAINT_* variables or /etc/dpkg/buildflags.conf say (the
# artefacts must be the same bytes from any builder), for `cmake --build` as for the package, and
# for the Windows cross build, which dpkg-buildflags knows nothing of.
#
# Linux: what Debian's packages get from `hardening=+all` on amd64: the stack protector, fortified
# C library calls, format checks, full RELRO (BIND_NOW), stack clash protection and CET branch
# markers (the last two dpkg-buildflags gives from Debian 13 on; hardening-check asks for both
# already). PIE is the compiler's default. Windows (mingw-w64): the stack protector and fortified
# calls, both served by GCC's libssp, linked in statically; ASLR and DEP as the linker's defaults,
# named here so that they stay. Control Flow Guard and CET have no GCC support on Windows.
#
# Only the optimised builds: fortification needs optimisation, and the sanitizer build keeps its
# own instrumentation alone.
if(KESTROVA_SANITIZE)
  return()
endif()
set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

add_compile_options("$<${optimised}:-fstack-protector-strong;-Wformat;-Werror=format-security>")
add_compile_definitions("$<${optimised}:_FORTIFY_SOURCE=2>")
if(WIN32)
  # At the link, the flag brings in libssp, which holds both the protector's and the fortified
  # calls' checks.
  add_link_options("$<${optimised}:-fstack-protector-strong>"
                   "LINKER:--dynamicbase" "LINKER:--nxcompat" "LINKER:--high-entropy-va")
else()
  add_compile_options("$<${optimised}:-fstack-clash-protection;-fcf-protection>")
  add_link_options("$<${optimised}:LINKER:-z,relro;LINKER:-z,now>")
endif()
