#pragma once

// The lines of a start timeline, written by a program about itself on its standard error stream:
//
//   <ms since origin> ms  <who>: <step>
//
// The origin is the time in KESTROVA_TIMELINE_ORIGIN (a FILETIME count of 100 ns, as
// kestrova_window_shown --timeline sets it just before it starts the program), else the
// process's creation time. Times come from the system's precise clock, which the starting program
// reads as well.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace start_steps {

inline std::uint64_t ticks(FILETIME time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline std::uint64_t now_ticks()
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return ticks(now);
}

inline std::uint64_t creation_ticks()
{
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return ticks(created);
}

inline std::uint64_t origin_ticks()
{
    wchar_t text[32] = L"";
    const DWORD length = GetEnvironmentVariableW(L"KESTROVA_TIMELINE_ORIGIN", text, 32);
    if (length > 0 && length < 32) {
        const std::uint64_t given = std::wcstoull(text, nullptr, 10);
        if (given != 0) return given;
    }
    return creation_ticks();
}

inline void write_at(std::uint64_t at, const char* who, const char* what)
{
    static const std::uint64_t origin = origin_ticks();
    const double ms = (static_cast<double>(at) - static_cast<double>(origin)) / 1e4;
    std::fprintf(stderr, "%7.1f ms  %s: %s\n", ms, who, what);
    std::fflush(stderr);
}

inline void write(const char* who, const char* what)
{
    write_at(now_ticks(), who, what);
}

// The first two lines, from the program's first static constructor: by then the DLLs the
// executable imports are loaded and initialised and the C runtime has started.
inline void write_process_start(const char* who)
{
    const std::uint64_t now = now_ticks();
    write_at(creation_ticks(), who, "process created (its creation time)");
    write_at(now, who, "first static constructor (imported DLLs loaded and initialised)");
}

}  // namespace start_steps
