// Windows figure: how long a program takes from its start to its main window on screen, under
// Wine. Starts the program, waits for a visible top-level window of the given class belonging to
// it, prints the time in milliseconds and ends the program.
//
//   kestrova_window_shown <program.exe> <window class>
//   kestrova_window_shown --timeline <program.exe> <window class>
//
// With --timeline, the program is timed the same way but given KESTROVA_TIMELINE_ORIGIN (the
// system's precise time just before it is started, in 100 ns) and a pipe for its standard error
// stream, and it is left running until a dialog of its own shows, it ends, or 3 s have passed since its
// window showed. What
// the program wrote on that stream (the start probe's steps) is passed on, with the lines of the
// starter itself:
//
//   <ms since the start was asked for> ms  starter: <what it saw>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::wstring windows_path(const char* path)
{
    std::wstring out = path[0] == '/' ? L"Z:" : L"";
    for (const char* c = path; *c != '\0'; ++c) out += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return out;
}

HWND shown_window(DWORD process, const wchar_t* window_class)
{
    for (HWND window = FindWindowExW(nullptr, nullptr, window_class, nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, window_class, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

std::uint64_t now_ticks()
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

struct Timeline {
    std::uint64_t origin = 0;
    void line(const char* what) const
    {
        std::printf("%7.1f ms  starter: %s\n", static_cast<double>(now_ticks() - origin) / 1e4, what);
    }
};

// The rest of a start under --timeline: the program runs on until a dialog of its own shows
// (without a WebView2 runtime, the missing-runtime one), it ends, or 3 s have passed; then its
// lines are copied out.
void follow(const PROCESS_INFORMATION& process, HANDLE steps, const Timeline& timeline)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        if (shown_window(process.dwProcessId, L"#32770") != nullptr) {
            timeline.line("dialog of the program seen shown");
            break;
        }
        if (WaitForSingleObject(process.hProcess, 2) == WAIT_OBJECT_0) {
            timeline.line("program ended");
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            timeline.line("neither a dialog nor an end within 3 s");
            break;
        }
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 5000);
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(steps, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        std::fwrite(buffer, 1, read, stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool timeline_wanted = argc == 4 && std::strcmp(argv[1], "--timeline") == 0;
    if (argc != 3 && !timeline_wanted) {
        std::fprintf(stderr, "usage: %s [--timeline] <program.exe> <window class>\n", argv[0]);
        return 2;
    }
    const char* program_arg = argv[argc - 2];
    const char* class_arg = argv[argc - 1];
    const std::wstring program = windows_path(program_arg);
    const std::wstring window_class(class_arg, class_arg + std::strlen(class_arg));
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};

    // Under --timeline the program's standard error stream comes back through a pipe, large enough
    // that its few lines never wait for the reader.
    HANDLE steps_read = nullptr;
    HANDLE steps_write = nullptr;
    if (timeline_wanted) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&steps_read, &steps_write, &inherit, 1 << 16)) {
            std::fprintf(stderr, "cannot make a pipe\n");
            return 1;
        }
        SetHandleInformation(steps_read, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = steps_write;
        startup.hStdError = steps_write;
    }
    Timeline timeline;
    timeline.origin = now_ticks();
    if (timeline_wanted) {
        const std::wstring origin = std::to_wstring(timeline.origin);
        SetEnvironmentVariableW(L"KESTROVA_TIMELINE_ORIGIN", origin.c_str());
    }
    const auto start = std::chrono::steady_clock::now();
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, timeline_wanted ? TRUE : FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start %s\n", program_arg);
        return 1;
    }
    if (timeline_wanted) timeline.line("CreateProcessW returned");
    HWND window = nullptr;
    while ((window = shown_window(process.dwProcessId, window_class.c_str())) == nullptr) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto shown = std::chrono::steady_clock::now();
    if (timeline_wanted) {
        timeline.line(window != nullptr ? "window seen shown" : "no window within a minute");
        CloseHandle(steps_write);
        follow(process, steps_read, timeline);
        CloseHandle(steps_read);
    } else {
        // Ended and gone before the next start is timed: its teardown would otherwise be in it.
        TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (window == nullptr) {
        std::fprintf(stderr, "no window within a minute\n");
        return 1;
    }
    if (!timeline_wanted) {
        std::printf("%.1f\n", std::chrono::duration<double, std::milli>(shown - start).count());
    }
    return 0;
}
