// Kestrova's own Win32 shell with the shipped context, built with its start steps on
// (KESTROVA_START_TIMELINE): the same program as kestrova.exe, with the same resources and
// imports, which also writes one line per step of its start on the standard error stream
// (start_steps.hpp), "<ms> ms  shell: <step>".

#include "start_steps.hpp"

#include "platform/shell.hpp"
#include "platform/win32/win32_shell.hpp"
#include "shipped_context.hpp"

namespace {

__attribute__((constructor(101))) void first_constructor()
{
    start_steps::write_process_start("shell");
}

}  // namespace

namespace kestrova::platform::win32 {

void start_step(const char* step)
{
    start_steps::write("shell", step);
}

}  // namespace kestrova::platform::win32

int main()
{
    start_steps::write("shell", "main entered");
    return kestrova::platform::run(kestrova::shipped_context());
}
