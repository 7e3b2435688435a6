// pow on Windows. The compiler's own runtime library brings a pow that is off by tens of units in the
// last place for our inputs. The system's C runtime (ucrtbase.dll, part of Windows 10 and later) has
// an accurate one; it is looked up once, while the program starts, and only in the system folder, so
// a DLL of that name beside the program is never loaded. msvcrt.dll, which the program imports
// anyway and so is always there, is the fallback for a system without the universal C runtime.
#include <windows.h>

#include "core/system/power.hpp"

namespace kestrova {

namespace {

using PowFunction = double (*)(double, double);

PowFunction system_pow()
{
    constexpr const wchar_t* libraries[] = {L"ucrtbase.dll", L"msvcrt.dll"};
    for (const wchar_t* name : libraries) {
        HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) continue;
        if (FARPROC found = GetProcAddress(module, "pow")) {
            return reinterpret_cast<PowFunction>(reinterpret_cast<void*>(found));
        }
    }
    return nullptr;
}

const PowFunction c_runtime_pow = system_pow();

}  // namespace

double power(double base, double exponent)
{
    return c_runtime_pow(base, exponent);
}

}  // namespace kestrova
