#pragma once

// Owners for what Windows hands out to be given back: memory from the COM task allocator (the
// engine's strings, known folders) or from LocalAlloc (FormatMessage's text), a GDI object, and
// the screen's device context. Each releases exactly once, in its destructor.

#include <objbase.h>
#include <windows.h>

#include <memory>
#include <type_traits>

namespace kestrova::platform::win32 {

struct CoTaskMemFreer {
    void operator()(void* memory) const { CoTaskMemFree(memory); }
};

// A string the callee allocated with CoTaskMemAlloc (an LPWSTR out-parameter).
using CoTaskMemText = std::unique_ptr<wchar_t, CoTaskMemFreer>;

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

// A string Windows allocated with LocalAlloc (FORMAT_MESSAGE_ALLOCATE_BUFFER).
using LocalText = std::unique_ptr<wchar_t, LocalFreer>;

struct GdiObjectDeleter {
    void operator()(void* object) const { DeleteObject(static_cast<HGDIOBJ>(object)); }
};

// A GDI object (HBITMAP, say), deleted when this goes.
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

// The device context of the whole screen, for reading its metrics.
class ScreenContext {
   public:
    ScreenContext() : context_(GetDC(nullptr)) {}
    ~ScreenContext() { ReleaseDC(nullptr, context_); }
    ScreenContext(const ScreenContext&) = delete;
    ScreenContext& operator=(const ScreenContext&) = delete;
    HDC get() const { return context_; }

   private:
    HDC context_;
};

}  // namespace kestrova::platform::win32
