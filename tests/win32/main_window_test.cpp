// The Win32 shell's main window in this process, where Windows hands out what it keeps of another
// process's window only in part: its small icon is the compiled-in emblem, pixel for pixel, and it
// is shown with the keyboard focus.

#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <vector>

#include "core/window_icon.hpp"
#include "platform/win32/win32_shell.hpp"
#include "shipped_context.hpp"

namespace {

std::vector<std::uint8_t> rgba_of(HICON icon)
{
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    const int size = kestrova::window_icon_size;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;  // rows from the top
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size) * size * 4);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, info.hbmColor, 0, size, bgra.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (rows != size) return {};
    std::vector<std::uint8_t> rgba(bgra.size());
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = bgra[i + 3];
    }
    return rgba;
}

TEST(MainWindow, CarriesTheEmblemAsItsSmallIconAndHasTheFocus)
{
    kestrova::platform::win32::WindowEvents events;
    std::string error;
    HWND window = kestrova::platform::win32::create_main_window(kestrova::shipped_context(), events, error);
    ASSERT_NE(window, nullptr) << error;

    const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
    ASSERT_NE(icon, nullptr);
    const std::vector<std::uint8_t> pixels = rgba_of(icon);
    ASSERT_EQ(pixels.size(), kestrova::window_icon_rgba.size());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), kestrova::window_icon_rgba.begin()));

    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_EQ(GetFocus(), window);
    DestroyWindow(window);
}

}  // namespace
