// The yardstick for the window figure: a bare Win32 window of the same style and client size,
// shown at once, with nothing else in the program. Built a second time with
// KESTROVA_START_TIMELINE defined, it writes the steps of its start as kestrova's start probe does.

#include <windows.h>

#ifdef KESTROVA_START_TIMELINE
#include "start_steps.hpp"
#define STEP(what) start_steps::write("bare", what)
namespace {
__attribute__((constructor(101))) void first_constructor()
{
    start_steps::write_process_start("bare");
}
}  // namespace
#else
#define STEP(what) static_cast<void>(0)
#endif

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    STEP("main entered");
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(window, message, wparam, lparam);
    };
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = L"KestrovaBareWindow";
    RegisterClassExW(&type);
    STEP("window class registered");
    RECT outer{0, 0, 1200, 900};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND window = CreateWindowExW(0, type.lpszClassName, L"Bare", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                  nullptr, instance, nullptr);
    STEP("window created");
    ShowWindow(window, SW_SHOWNORMAL);
    STEP("window shown");
    UpdateWindow(window);
    STEP("window painted");
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
