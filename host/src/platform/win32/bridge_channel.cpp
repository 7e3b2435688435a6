// The native end of the bridge: a page message, with the address of the document that sent it,
// handed to the core; its reply posted back to the page. The engine delivers here only messages of
// the top document (frames have events of their own, which nothing listens to).

#include <optional>
#include <string>

#include "core/bridge_protocol.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/owners.hpp"
#include "platform/win32/web_view.hpp"  // brings windows.h, which the headers below need

namespace kestrova::platform::win32 {

std::string take_text(wchar_t* text)
{
    const CoTaskMemText owned(text);
    return owned != nullptr ? narrow(owned.get()) : std::string();
}

std::optional<PageMessage> read_page_message(ICoreWebView2WebMessageReceivedEventArgs* args)
{
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) {
        const CoTaskMemText refused(text);
        return std::nullopt;  // the bridge only ever posts text
    }
    PageMessage message{.text = take_text(text), .source = {}};
    LPWSTR source = nullptr;
    args->get_Source(&source);
    message.source = take_text(source);
    return message;
}

std::string answer_page_message(const WebViewSetup& setup, const PageMessage& message)
{
    const BridgeEndpoint endpoint{
        .proof = setup.proof,
        .origin = app_origin,
        .window_label = setup.context.settings.window.label,
    };
    return answer_message(endpoint, {.address = message.source, .top_frame = true}, message.text,
                          setup.opener);
}

void post_page_reply(ICoreWebView2& view, const std::string& reply)
{
    view.PostWebMessageAsString(widen(reply).c_str());
}

}  // namespace kestrova::platform::win32
