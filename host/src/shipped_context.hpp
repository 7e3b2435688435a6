#pragma once

#include "platform/shell.hpp"

namespace kestrova {

// What start-up hands the window shell: the compiled-in settings, the embedded page, the link
// hook, the window icon. The executable, the window tests and the window figures all use it.
const platform::ShellContext& shipped_context();

}  // namespace kestrova
