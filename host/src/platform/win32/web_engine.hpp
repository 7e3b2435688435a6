#pragma once

// The WebView2 engine is found through WebView2Loader.dll beside the executable, loaded by full
// path at run time once the window is on screen: the documented way, with the loader's own search
// for the installed runtime. A missing loader is then the missing-engine dialog, not a program that
// cannot start.

#include "platform/win32/com.hpp"
#include "platform/win32/web_view.hpp"

namespace kestrova::platform::win32 {

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The loaded loader, mapped for the process's life (the engine may call into it until the end),
// and its entry point.
struct WebEngine {
    HMODULE loader = nullptr;
    CreateEnvironment create_environment = nullptr;
};

// Loads the engine's loader. Null entry point, with `failure` set, when it cannot be loaded.
WebEngine load_web_engine(EngineFailure& failure);

}  // namespace kestrova::platform::win32
