// Opening an address with the program Windows registers for its scheme. The address is handed
// over as the file of a shell execution, never as part of a command line.

// windows.h first: the other Windows headers need its types.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "platform/win32/win32_shell.hpp"

namespace kestrova::platform {

namespace win32 {

Result<Done> shell_execute(std::string_view url, unsigned long mask)
{
    // A wide C string would end at the first NUL and open an address other than the one checked.
    if (url.find('\0') != std::string_view::npos)
        return Error{win32::describe_error(ERROR_INVALID_PARAMETER)};
    const std::wstring file = win32::widen(url);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = mask;
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return Done{};
    return Error{win32::describe_error(GetLastError())};
}

}  // namespace win32

Result<Done> open_with_default_handler(std::string_view url)
{
    return win32::shell_execute(url, 0);
}

}  // namespace kestrova::platform
