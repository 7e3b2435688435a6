#pragma once

// The Win32 shell's record of one run, shared by the files that carry it: the window and the loop
// (shell.cpp) and the engine's life (engine_life.cpp, engine_error_dialog.cpp).

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/engine_life.hpp"
#include "platform/win32/web_view.hpp"
#include "platform/win32/win32_shell.hpp"

namespace kestrova::platform {

struct Shell {
    Shell(const ShellContext& context_, std::string proof_) : context(context_), proof(std::move(proof_)) {}
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    const ShellContext& context;
    std::string proof;
    Opener opener = &open_with_default_handler;
    HWND window = nullptr;
    win32::WindowEvents events;
    std::shared_ptr<win32::WebView> web_view;
    EngineLife life{EngineKind::webview2};
    std::deque<std::function<void()>> turns;  // asked for with `later`, in order
    int modal_loops = 0;                      // a window drag or the window menu is running
    std::function<void()> owed;  // what the engine's failure still has to do: its dialog, or the end
    bool com_initialised = false;
};

}  // namespace kestrova::platform

namespace kestrova::platform::win32 {

// Runs `work` on a later turn of the loop, outside the engine callback that asks for it, even when
// that turn comes inside a modal loop. Nothing runs once the window is gone (shell.cpp).
void later(Shell& shell, std::function<void()> work);

// A window drag, the window menu, or a modal dialog the window owns (which disables it while it
// runs) is running (shell.cpp).
bool in_modal_loop(const Shell& shell);

// What the engine's failure owes the user, its dialog or the window's end, is done on a later turn
// of the loop, never inside an engine callback (whose threading model allows neither), and once no
// modal loop runs, so that the window is not destroyed under the loop that moves it, tracks its
// menu or runs a dialog (engine_life.cpp).
void owe(Shell& shell, std::function<void()> step);
// Does what the engine's failure owes, unless a modal loop still runs: the shell calls it again
// when the loop ends, and once more after its event loop (engine_life.cpp).
void settle_owed(Shell& shell);

}  // namespace kestrova::platform::win32
