// The dialog shown when the WebView2 runtime cannot be found, or has stopped working: a task dialog with no
// owner, title "Error", the error icon and one OK button; Esc and the close box dismiss it. The
// link in its text opens with the default handler and leaves the dialog open. The program ends
// right after the dialog: the link's execution is asked to be done before ShellExecuteExW returns
// (SEE_MASK_NOASYNC, "Applications that exit immediately after calling ShellExecuteEx should
// specify this flag", learn.microsoft.com, SHELLEXECUTEINFOW).

// windows.h first: the other Windows headers need its types.
#include <windows.h>
// after windows.h
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "platform/win32/shell_state.hpp"

namespace kestrova::platform {

namespace {

HRESULT CALLBACK on_dialog_event(HWND, UINT event, WPARAM, LPARAM lparam, LONG_PTR)
{
    if (event == TDN_HYPERLINK_CLICKED) {
        const std::wstring address(reinterpret_cast<const wchar_t*>(lparam));
        (void)win32::shell_execute(win32::narrow(address),
                                   SEE_MASK_NOASYNC);  // a failure leaves nothing else to do
    }
    return S_OK;  // the dialog stays open after a link click
}

// Returns once the dialog is dismissed.
void show_task_dialog(const EngineDialogText& text, std::string_view detail)
{
    std::wstring content = win32::widen(text.message) + L"\n\n";
    if (!text.link.empty()) {
        const std::wstring link = win32::widen(text.link);
        content += win32::widen(text.link_lead) + L" <a href=\"" + link + L"\">" + link + L"</a>\n\n";
    }
    content += win32::widen(detail);
    const std::wstring title = win32::widen(text.title);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    config.pfCallback = on_dialog_event;
    int pressed = 0;
    (void)TaskDialogIndirect(&config, &pressed, nullptr, nullptr);
}

}  // namespace

// Modal, so shown only where the shell may run a modal loop: on a later turn, outside the engine's
// callbacks and the window's own modal loops.
void show_engine_dialog(Shell& shell, const EngineDialogText& text, std::string_view detail,
                        std::function<void()> dismissed)
{
    win32::owe(shell, [text, detail = std::string(detail), dismissed = std::move(dismissed)] {
        KESTROVA_START_STEP("engine failure acted on: dialog next");
        show_task_dialog(text, detail);
        dismissed();
    });
}

}  // namespace kestrova::platform
