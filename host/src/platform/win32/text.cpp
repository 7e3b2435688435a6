// Text conversions between the core's UTF-8 and the UTF-16 of the Windows API, and the system's
// words for an error code.

#include <cstdio>
#include <string>

#include "platform/win32/owners.hpp"
#include "platform/win32/win32_shell.hpp"

namespace kestrova::platform::win32 {

// Converts in two calls: the first counts the UTF-16 units, the second fills a string of that
// size. The length is passed explicitly, so the view needs no terminator and an embedded NUL is
// carried over.
std::wstring widen(std::string_view text)
{
    if (text.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

std::string narrow(std::wstring_view text)
{
    // The API treats a zero length as an error, so empty text returns before the call.
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

std::string system_text(unsigned long code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const LocalText owned(buffer);
    std::string text = length > 0 ? narrow({owned.get(), length}) : "Unknown error";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

std::string describe_error(unsigned long code)
{
    return system_text(code) + " (code " + std::to_string(code) + ")";
}

std::string describe_hresult(long result)
{
    // Holds 0x, eight digits and the NUL, 11 characters in all: E_FAIL gives 0x80004005.
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(result));
    return system_text(static_cast<unsigned long>(result)) + " (code " + number + ")";
}

}  // namespace kestrova::platform::win32
