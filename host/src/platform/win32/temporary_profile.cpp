// A temporary data folder lives as long as the run: it is removed at the end, once the engine has
// let go of it. The engine holds it until its browser process has exited, and says so with
// ICoreWebView2Environment5's BrowserProcessExited, raised "after all resources have been released
// (including the user data folder)" (WebView2.idl); Microsoft's guide to user data folders has apps
// wait for that event before deleting one (learn.microsoft.com, "Manage user data folders"). The
// event is raised only to an environment someone still holds (Microsoft's WebView2APISample,
// AppWindow.cpp, keeps its own for that reason), and the view lets go of its environment when the
// window closes: the profile keeps one of its own until the event has come or the wait has ended.
// The wait is bounded by the core (browser_exit_wait_ms); a runtime without the event gets none.

#include <memory>
#include <string>

#include "core/engine_folders.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/web_view.hpp"

namespace kestrova::platform::win32 {

struct TemporaryProfile {
    std::wstring folder;
    ComPtr<ICoreWebView2Environment5> environment;  // held while the event is awaited: none, no wait
    EventRegistrationToken token{};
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
    const std::weak_ptr<TemporaryProfile> weak = profile;
    const auto handler = make_handler<ICoreWebView2BrowserProcessExitedEventHandler,
                                      IID_ICoreWebView2BrowserProcessExitedEventHandler>(
        [weak](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
            if (const auto exited = weak.lock()) exited->exited = true;
            return S_OK;
        });
    if (SUCCEEDED(told->add_BrowserProcessExited(handler.Get(), &profile->token)))
        profile->environment = std::move(told);
}

void remove_temporary_profile(TemporaryProfile& profile)
{
    // The window is gone and the loop has ended: this loop only lets the runtime's event arrive.
    const ULONGLONG deadline = GetTickCount64() + browser_exit_wait_ms;
    while (profile.environment && !profile.exited) {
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
    if (profile.environment) {
        profile.environment->remove_BrowserProcessExited(profile.token);
        profile.environment.Reset();
    }
    remove_temporary_folder(profile.folder);
}

}  // namespace kestrova::platform::win32
