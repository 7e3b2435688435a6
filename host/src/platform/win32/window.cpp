// The main window: made from the window settings, centred on the primary monitor's work area with
// the core's placement arithmetic, kept at its minimum client size, given its icon and shown.

// windows.h first: the other Windows headers need its types.
#include <windows.h>
// after windows.h
#include <shellscalingapi.h>

#include <cmath>
#include <vector>

#include "core/placement.hpp"
#include "platform/win32/win32_shell.hpp"

namespace kestrova::platform::win32 {

namespace {

constexpr wchar_t window_class[] = L"KestrovaMainWindow";
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD window_ex_style = 0;
constexpr LONG largest_window_side = 32767;  // the coordinate limit of the window system

struct WindowState {
    WindowEvents* events = nullptr;
    SIZE min_client{};  // logical pixels
};

UINT dpi_of(HWND window)
{
    const UINT dpi = GetDpiForWindow(window);
    return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The frame a standard overlapped window with a title bar has at `dpi`, in physical pixels.
FrameMetrics frame_at(UINT dpi)
{
    RECT r{};
    AdjustWindowRectExForDpi(&r, window_style, FALSE, window_ex_style, dpi);
    return {.left = -r.left, .right = r.right, .top = -r.top};
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            // Windows would otherwise hold the window to the screen's size, already while creating
            // it (before WM_NCCREATE): a window larger than the screen keeps its size.
            limits->ptMaxTrackSize = {largest_window_side, largest_window_side};
            if (state != nullptr) {
                // The client area never gets smaller than the minimum; there is no maximum.
                const UINT dpi = dpi_of(window);
                RECT outer{0, 0, MulDiv(state->min_client.cx, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
                           MulDiv(state->min_client.cy, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
                AdjustWindowRectExForDpi(&outer, window_style, FALSE, window_ex_style, dpi);
                limits->ptMinTrackSize = {outer.right - outer.left, outer.bottom - outer.top};
            }
            return 0;
        }
        case WM_SIZE:
            if (state != nullptr && state->events->resized) {
                RECT client{};
                GetClientRect(window, &client);
                state->events->resized(client);
            }
            return 0;
        case WM_ACTIVATE:
            // Back from another window: the keys go to the page, not to the frame around it.
            if (LOWORD(wparam) != WA_INACTIVE && state != nullptr && state->events->activated)
                state->events->activated();
            break;
        case WM_SETFOCUS:
            if (state != nullptr && state->events->activated) state->events->activated();
            return 0;
        case WM_MOVE:
        case WM_MOVING:
            if (state != nullptr && state->events->moved) state->events->moved();
            break;
        case WM_DPICHANGED: {
            // Moving to a monitor of another scale: take the size Windows suggests for it.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY:
            if (state != nullptr) {
                SetWindowLongPtrW(window, GWLP_USERDATA, 0);
                if (state->events->destroyed) state->events->destroyed();
                delete state;
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A Windows icon from straight-alpha RGBA pixels, rows from the top.
HICON icon_from_rgba(const ShellContext& context)
{
    const int size = context.window_icon_size;
    if (size <= 0 || context.window_icon_rgba.size() != static_cast<std::size_t>(size) * size * 4)
        return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size;  // top-down rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    auto* out = static_cast<unsigned char*>(bits);
    const auto& in = context.window_icon_rgba;
    for (std::size_t i = 0; i < in.size(); i += 4) {  // RGBA to the BGRA of a DIB
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
        out[i + 3] = in[i + 3];
    }
    const std::vector<unsigned char> mask_bits(static_cast<std::size_t>(size) * size / 8, 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, mask_bits.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

PlacementInput placement_input(const WindowSettings& settings)
{
    PlacementInput input = sizes_of(settings);
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
    UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
    if (primary != nullptr && GetMonitorInfoW(primary, &monitor)) {
        const RECT& work = monitor.rcWork;
        input.work_area = {work.left, work.top, work.right - work.left, work.bottom - work.top};
        if (FAILED(GetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)))
            dpi_x = USER_DEFAULT_SCREEN_DPI;
    }
    input.scale = static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI;
    input.frame = frame_at(dpi_x);
    return input;
}

}  // namespace

HWND create_main_window(const ShellContext& context, WindowEvents& events, std::string& error)
{
    const WindowSettings& settings = context.settings.window;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HICON icon = icon_from_rgba(context);
    if (icon == nullptr) {
        error = "the window icon could not be made";
        return nullptr;
    }

    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.style = CS_HREDRAW | CS_VREDRAW;
    type.lpfnWndProc = window_proc;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = window_class;
    type.hIconSm = icon;  // the default small icon of every window of this class
    if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        error = "the window class could not be registered: " + describe_error(GetLastError());
        DestroyIcon(icon);
        return nullptr;
    }

    const PlacementInput input = placement_input(settings);
    const Placement placement = initial_placement(input);
    // The placement gives the position in logical pixels; the window is created in physical ones.
    const int x = static_cast<int>(std::lround(placement.x * input.scale));
    const int y = static_cast<int>(std::lround(placement.y * input.scale));
    const int outer_width = placement.physical_width + input.frame.left + input.frame.right;
    RECT below{};
    AdjustWindowRectExForDpi(&below, window_style, FALSE, window_ex_style,
                             static_cast<UINT>(std::lround(input.scale * USER_DEFAULT_SCREEN_DPI)));
    const int outer_height = placement.physical_height + input.frame.top + below.bottom;

    auto* state = new WindowState{&events, {settings.min_inner_size.width, settings.min_inner_size.height}};
    const std::wstring title = widen(settings.title);
    HWND window = CreateWindowExW(window_ex_style, window_class, title.c_str(), window_style, x, y,
                                  outer_width, outer_height, nullptr, nullptr, instance, state);
    if (window == nullptr) {
        error = "the main window could not be created: " + describe_error(GetLastError());
        delete state;
        return nullptr;
    }
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    SetFocus(window);
    UpdateWindow(window);
    return window;
}

}  // namespace kestrova::platform::win32
