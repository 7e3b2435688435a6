// Windows figure: how long a program takes from its start to its main window on screen, under
// Wine. Starts the program, waits for a visible top-level window of the given class belonging to
// it, prints the time in milliseconds and ends the program.
//
//   kestrova_window_shown <program.exe> <window class>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::wstring windows_path(const char* path)
{
    std::wstring out = path[0] == '/' ? L"Z:" : L"";
    for (const char* c = path; *c != '\0'; ++c) out += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return out;
}

HWND shown_window(DWORD process, const std::wstring& window_class)
{
    for (HWND window = FindWindowExW(nullptr, nullptr, window_class.c_str(), nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, window_class.c_str(), nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <program.exe> <window class>\n", argv[0]);
        return 2;
    }
    const std::wstring program = windows_path(argv[1]);
    const std::wstring window_class(argv[2], argv[2] + std::char_traits<char>::length(argv[2]));
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const auto start = std::chrono::steady_clock::now();
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }
    HWND window = nullptr;
    while ((window = shown_window(process.dwProcessId, window_class)) == nullptr) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto shown = std::chrono::steady_clock::now();
    TerminateProcess(process.hProcess, 0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (window == nullptr) {
        std::fprintf(stderr, "no window within a minute\n");
        return 1;
    }
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(shown - start).count());
    return 0;
}
