// A temporary data folder lives as long as the run: it is removed at the end, once the engine has
// let go of it. The engine holds it until its browser process has exited, and says so with
// ICoreWebView2Environment5's BrowserProcessExited, raised "after all resources have been released
// (including the user data folder)" (WebView2.idl); Microsoft's guide to user data folders has apps
// wait for that event before deleting one (learn.microsoft.com, "Manage user data folders"). The
// wait is bounded by the core (browser_exit_wait_ms); a runtime without the event gets no wait.

#include <memory>
#include <string>

#include "core/engine_folders.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/web_view.hpp"

namespace kestrova::platform::win32 {

struct TemporaryProfile {
    std::wstring folder;
    bool watched = false;  // the runtime will tell when its browser process has exited
    bool exited = false;
};

std::shared_ptr<TemporaryProfile> temporary_profile(std::wstring folder)
{
    auto profile = std::make_shared<TemporaryProfile>();
    profile->folder = std::move(folder);
    return profile;
}

void watch_browser_exit(const std::shared_ptr<TemporaryProfile>& profile,
                        ICoreWebView2Environment* environment)
{
    ComPtr<ICoreWebView2Environment5> told;
    if (FAILED(environment->QueryInterface(IID_ICoreWebView2Environment5,
                                           reinterpret_cast<void**>(told.GetAddressOf()))))
        return;
    EventRegistrationToken token{};
    const std::weak_ptr<TemporaryProfile> weak = profile;
    const auto handler = make_handler<ICoreWebView2BrowserProcessExitedEventHandler,
                                      IID_ICoreWebView2BrowserProcessExitedEventHandler>(
        [weak](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
            if (const auto exited = weak.lock()) exited->exited = true;
            return S_OK;
        });
    profile->watched = SUCCEEDED(told->add_BrowserProcessExited(handler.Get(), &token));
}

void remove_temporary_profile(TemporaryProfile& profile)
{
    // The window is gone and the loop has ended: this loop only lets the runtime's event arrive.
    const ULONGLONG deadline = GetTickCount64() + browser_exit_wait_ms;
    while (profile.watched && !profile.exited) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    remove_temporary_folder(profile.folder);
}

}  // namespace kestrova::platform::win32
