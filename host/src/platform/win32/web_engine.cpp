#include "platform/win32/web_engine.hpp"

#include <string>

namespace kestrova::platform::win32 {

namespace {

constexpr wchar_t loader_library[] = L"WebView2Loader.dll";

std::wstring executable_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A truncated path returns the full buffer size, so only a smaller length is complete;
        // otherwise the buffer doubles, 260 to 520 and so on, and the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

}  // namespace

WebEngine load_web_engine(EngineFailure& failure)
{
    WebEngine engine;
    const std::wstring loader_path = executable_folder() + L"\\" + loader_library;
    KESTROVA_START_STEP("engine loader asked for");
    engine.loader = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    KESTROVA_START_STEP("engine loader loaded");
    if (engine.loader == nullptr) {
        failure = {.problem = EngineProblem::missing,
                   .headline = setup_failed,
                   .diagnostic = webview2_loader_failure(narrow(loader_path), describe_error(GetLastError())),
                   .dialog_detail = {}};
        return engine;
    }
    engine.create_environment = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(engine.loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (engine.create_environment == nullptr) {
        failure = {.problem = EngineProblem::missing,
                   .headline = setup_failed,
                   .diagnostic = webview2_setup_failure(WebView2Setup::loader_without_entry),
                   .dialog_detail = {}};
    }
    return engine;
}

}  // namespace kestrova::platform::win32
