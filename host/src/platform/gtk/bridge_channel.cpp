// The native end of the page-to-native channel. It only moves text: each message is read whole,
// with its length, handed to the core with what is known of its sender, and the core's reply
// envelope goes back to the page.
//
// The message handler lives in the shell's own script world, and the only script of that world is
// injected into the top frame alone, so no frame's document, and no page script at all, can post
// to it. Every message therefore comes from our top frame's bridge script; the view's address says
// which document that frame shows.

#include <string>

#include "core/bridge_protocol.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

void answer_bridge_message(const WebViewSetup& setup, JSCValue* message, WebKitScriptMessageReply* reply)
{
    std::string text;
    if (engine().jsc_value_is_string(message)) {
        GBytes* bytes = engine().jsc_value_to_string_as_bytes(message);
        gsize length = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &length));
        if (data != nullptr) text.assign(data, length);
        g_bytes_unref(bytes);
    }
    const char* shown = setup.view != nullptr ? engine().webkit_web_view_get_uri(setup.view) : nullptr;
    const BridgeEndpoint endpoint{
        .proof = setup.proof,
        .origin = setup.origin,
        .window_label = setup.context.settings.window.label,
    };
    const Sender sender{.address = shown != nullptr ? shown : "", .top_frame = true};
    const std::string envelope = answer_message(endpoint, sender, text, setup.opener);

    GBytes* bytes = g_bytes_new(envelope.data(), envelope.size());
    JSCValue* value =
        engine().jsc_value_new_string_from_bytes(engine().jsc_value_get_context(message), bytes);
    g_bytes_unref(bytes);
    engine().webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

}  // namespace kestrova::platform::gtk
