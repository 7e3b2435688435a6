// The main window: made from the window settings, centred on the primary monitor's work area with
// the core's placement arithmetic, kept at its minimum client size, given its icon and shown.

// windows.h first: the other Windows headers need its types.
#include <windows.h>
// after windows.h
#include <shellscalingapi.h>

#include <cmath>
#include <optional>
#include <vector>

#include "core/placement.hpp"
#include "core/settings.hpp"
#include "platform/win32/owners.hpp"
#include "platform/win32/win32_shell.hpp"

namespace kestrova::platform::win32 {

namespace {

constexpr wchar_t window_class[] = L"KestrovaMainWindow";
// The web view is a child window: the frame's own painting leaves its area alone.
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD window_ex_style = 0;
constexpr LONG largest_window_side = 32767;  // the coordinate limit of the window system

// The window's frame and stacking follow from these settings; the shell makes them fixed, so the
// program's own values must be the defaults. The size limits, visibility, focus and maximised
// state are applied from the settings as given.
constexpr WindowSettings shipped = compiled_settings.window;
static_assert(shipped.resizable && shipped.closable && shipped.decorations,
              "the window style is a resizable, closable overlapped window with a title bar");
static_assert(!shipped.fullscreen && !shipped.always_on_top && !shipped.always_on_bottom &&
                  !shipped.skip_taskbar,
              "the window is an ordinary one: not full screen, not kept on top or below, in the taskbar");

struct WindowState {
    WindowEvents* events = nullptr;
    SIZE min_client{};                 // logical pixels
    std::optional<SIZE> max_client{};  // logical pixels; none for no limit
};

// The outer size of a client area of `client` logical pixels at `dpi`.
POINT outer_size(SIZE client, UINT dpi);

// Per-window DPI came with Windows 10 1607: looked up at run time, so that the executable loads on
// 1507 as well, where the system's DPI is the window's.
template <class Function>
Function user32_function(const char* name)
{
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 == nullptr
               ? nullptr
               : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

UINT dpi_of(HWND window)
{
    static const auto get = user32_function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    UINT dpi = get != nullptr ? get(window) : 0;
    if (dpi == 0) {
        const ScreenContext screen;
        dpi = static_cast<UINT>(GetDeviceCaps(screen.get(), LOGPIXELSX));
    }
    return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The outer rectangle of a window of our style around `r`, at `dpi`.
void add_frame(RECT& r, UINT dpi)
{
    static const auto adjust =
        user32_function<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    if (adjust != nullptr) {
        adjust(&r, window_style, FALSE, window_ex_style, dpi);
    } else {
        AdjustWindowRectEx(&r, window_style, FALSE, window_ex_style);
    }
}

// The frame a standard overlapped window with a title bar has at `dpi`, in physical pixels.
FrameMetrics frame_at(UINT dpi)
{
    RECT r{};
    add_frame(r, dpi);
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
                // The client area stays within the minimum and, where there is one, the maximum.
                const UINT dpi = dpi_of(window);
                limits->ptMinTrackSize = outer_size(state->min_client, dpi);
                if (state->max_client) limits->ptMaxTrackSize = outer_size(*state->max_client, dpi);
            }
            return 0;
        }
        case WM_SIZE:
            if (state != nullptr && state->events->resized) {
                RECT client{};
                GetClientRect(window, &client);
                state->events->resized(client, wparam == SIZE_MINIMIZED);
            }
            return 0;
        case WM_ACTIVATE:
            // Back from another window: the keys go to the page, not to the frame around it. Once
            // the view has the focus, the default handling would give it to the frame (and so, by
            // WM_SETFOCUS, to the view again): the page would see one blur and focus too many.
            if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0 && state != nullptr &&
                state->events->activated && state->events->activated())
                return 0;
            break;
        case WM_SETFOCUS:
            if (state != nullptr && state->events->activated) state->events->activated();
            return 0;
        case turn_message:
            // The work may destroy the window, and `state` with it: nothing after it.
            if (state != nullptr && state->events->turn) state->events->turn();
            return 0;
        case WM_ENABLE:
            // Enabled again: a modal dialog owned by the window has ended.
            if (wparam != FALSE && state != nullptr && state->events->enabled) state->events->enabled();
            break;
        case WM_ENTERSIZEMOVE:
        case WM_ENTERMENULOOP:
        case WM_EXITSIZEMOVE:
        case WM_EXITMENULOOP:
            if (state != nullptr && state->events->modal_loop)
                state->events->modal_loop(message == WM_ENTERSIZEMOVE || message == WM_ENTERMENULOOP);
            break;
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

POINT outer_size(SIZE client, UINT dpi)
{
    RECT outer{0, 0, MulDiv(client.cx, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
               MulDiv(client.cy, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    add_frame(outer, dpi);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

// A Windows icon from straight-alpha RGBA pixels, rows from the top.
HICON icon_from_rgba(const ShellContext& context)
{
    const int size = context.window_icon_size;
    if (!window_icon_is_whole(context)) return nullptr;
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
    const GdiObject<HBITMAP> colour(CreateDIBSection(
        ScreenContext().get(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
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
    const GdiObject<HBITMAP> mask(CreateBitmap(size, size, 1, 1, mask_bits.data()));
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask.get();
    info.hbmColor = colour.get();
    return CreateIconIndirect(&info);  // copies both bitmaps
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
    KESTROVA_START_STEP("window icon made");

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
    KESTROVA_START_STEP("window class registered");

    const PlacementInput input = placement_input(settings);
    const Placement placement = initial_placement(input);
    // The placement gives the position in logical pixels; the window is created in physical ones.
    const int x = static_cast<int>(std::lround(placement.x * input.scale));
    const int y = static_cast<int>(std::lround(placement.y * input.scale));
    const int outer_width = placement.physical_width + input.frame.left + input.frame.right;
    RECT below{};
    add_frame(below, static_cast<UINT>(std::lround(input.scale * USER_DEFAULT_SCREEN_DPI)));
    const int outer_height = placement.physical_height + input.frame.top + below.bottom;
    KESTROVA_START_STEP("placement worked out (monitor, DPI, frame)");

    std::optional<SIZE> max_client;
    if (settings.max_inner_size)
        max_client = SIZE{settings.max_inner_size->width, settings.max_inner_size->height};
    auto* state =
        new WindowState{&events, {settings.min_inner_size.width, settings.min_inner_size.height}, max_client};
    const std::wstring title = widen(settings.title);
    HWND window = CreateWindowExW(window_ex_style, window_class, title.c_str(), window_style, x, y,
                                  outer_width, outer_height, nullptr, nullptr, instance, state);
    if (window == nullptr) {
        error = "the main window could not be created: " + describe_error(GetLastError());
        delete state;
        return nullptr;
    }
    KESTROVA_START_STEP("window created");
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    KESTROVA_START_STEP("window icon set");
    if (settings.visible) {
        ShowWindow(window, settings.maximized ? SW_SHOWMAXIMIZED
                           : settings.focused ? SW_SHOWNORMAL
                                              : SW_SHOWNOACTIVATE);
        KESTROVA_START_STEP("window shown (ShowWindow returned)");
        if (settings.focused) {
            SetForegroundWindow(window);
            SetFocus(window);
            KESTROVA_START_STEP("window in the foreground with the focus");
        }
        UpdateWindow(window);
        KESTROVA_START_STEP("window painted");
    }
    return window;
}

}  // namespace kestrova::platform::win32
