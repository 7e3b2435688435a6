// The page-to-native channel: the document-start script that gives injected scripts the internal
// call function, and the native end of the script message handler it posts to.
//
// WebKit does not say which frame posted a message, and every frame, including cross-origin ones,
// sees window.webkit.messageHandlers. A call counts as our own content only when it carries the
// per-launch secret, which lives solely in the closure of the script injected into the top frame,
// and the view is showing a document of our origin.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/bridge.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// A JavaScript string literal for any text.
std::string js_string(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<' || c == '>') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Every built-in the channel relies on is taken before any page script runs, so a page that
// replaces JSON, Promise or Reflect later cannot reroute or read a call.
constexpr std::string_view script_template = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  var post = handler.postMessage;
  var secret = @SECRET@;
  var apply = Reflect.apply, stringify = JSON.stringify, parse = JSON.parse;
  var then = Promise.prototype.then, PromiseCtor = Promise, toText = String;
  var Bytes = Uint8Array, subarray = Uint8Array.prototype.subarray;
  var Buffer = ArrayBuffer, isView = ArrayBuffer.isView, fromCharCode = String.fromCharCode, toBase64 = window.btoa;
  // Raw bytes cross the message channel as base64 text; everything else as JSON text.
  function base64Of(bytes) {
    var text = '';
    for (var at = 0; at < bytes.length; at += 0x8000) text += apply(fromCharCode, null, apply(subarray, bytes, [at, at + 0x8000]));
    return apply(toBase64, window, [text]);
  }
  function messageFor(command, args) {
    var message = { secret: secret, command: toText(command) };
    if (args instanceof Buffer) message.bytes = base64Of(new Bytes(args));
    else if (isView(args)) message.bytes = base64Of(new Bytes(args.buffer, args.byteOffset, args.byteLength));
    else {
      var text = stringify(args === undefined ? {} : args);
      message.payload = text === undefined ? 'null' : text;
    }
    return message;
  }
  function messageOf(error) {
    return error !== null && typeof error === 'object' && 'message' in error ? toText(error.message) : toText(error);
  }
  // The options of a call (the third argument) carry nothing this channel uses.
  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      try {
        apply(then, apply(post, handler, [messageFor(command, args)]), [function (reply) {
          try {
            if (reply && reply.ok === true) resolve(parse(reply.text));
            else reject(reply ? toText(reply.text) : 'The bridge gave no reply');
          } catch (error) {
            reject(messageOf(error));
          }
        }, function (error) {
          reject(messageOf(error));
        }]);
      } catch (error) {
        reject(messageOf(error));
      }
    });
  }
  Object.defineProperty(window, @INVOKE@, { value: invoke, enumerable: false, configurable: false, writable: false });
})();
)JS";

void replace_all(std::string& text, std::string_view placeholder, std::string_view value)
{
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};

std::optional<std::string> string_property(JSCValue* object, const char* name)
{
    JSCValue* value = engine().jsc_value_object_get_property(object, name);
    std::optional<std::string> out;
    if (value != nullptr && engine().jsc_value_is_string(value)) {
        const std::unique_ptr<char, GFreeDeleter> text(engine().jsc_value_to_string(value));
        if (text) out = std::string(text.get());
    }
    if (value != nullptr) g_object_unref(value);
    return out;
}

// The arguments: JSON text under "payload", or raw bytes as base64 text under "bytes".
std::optional<Payload> payload_of(JSCValue* message)
{
    if (auto text = string_property(message, "payload")) return Payload{std::move(*text)};
    const auto encoded = string_property(message, "bytes");
    if (!encoded) return std::nullopt;
    gsize length = 0;
    guchar* decoded = g_base64_decode(encoded->c_str(), &length);
    Payload bytes{RawBytes(decoded, decoded + length)};
    g_free(decoded);
    return bytes;
}

bool same_text(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

Reply handle(const WebViewSetup& setup, JSCValue* message)
{
    if (!engine().jsc_value_is_object(message))
        return Error{"Invalid bridge message: not an object"};
    const auto command = string_property(message, "command");
    if (!command) return Error{"Invalid bridge message: no command"};
    const auto payload = payload_of(message);
    if (!payload)
        return Error{"Invalid bridge message: the arguments are neither JSON text nor bytes"};
    const auto secret = string_property(message, "secret");
    const char* shown = setup.view != nullptr ? engine().webkit_web_view_get_uri(setup.view) : nullptr;
    const bool local =
        secret && same_text(*secret, setup.secret) && shown != nullptr && is_on_origin(shown, setup.origin);
    const BridgeCall call{
        .command = *command,
        .payload = *payload,
        .window_label = setup.context.settings.window.label,
        .local_content = local,
    };
    return dispatch(call, setup.opener);
}

}  // namespace

std::string bridge_script(std::string_view handler_name, std::string_view invoke_name,
                          std::string_view secret)
{
    std::string script(script_template);
    replace_all(script, "@HANDLER@", js_string(handler_name));
    replace_all(script, "@INVOKE@", js_string(invoke_name));
    replace_all(script, "@SECRET@", js_string(secret));
    return script;
}

bool is_on_origin(std::string_view uri, std::string_view origin)
{
    return uri == origin ||
           (uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/');
}

void answer_bridge_message(const WebViewSetup& setup, JSCValue* message, WebKitScriptMessageReply* reply)
{
    const Reply result = handle(setup, message);
    JSCContext* js = engine().jsc_value_get_context(message);
    JSCValue* envelope = engine().jsc_value_new_object(js, nullptr, nullptr);
    JSCValue* ok = engine().jsc_value_new_boolean(js, result.ok());
    GBytes* bytes = g_bytes_new(text_of(result).data(), text_of(result).size());
    JSCValue* text = engine().jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
    engine().jsc_value_object_set_property(envelope, "ok", ok);
    engine().jsc_value_object_set_property(envelope, "text", text);
    engine().webkit_script_message_reply_return_value(reply, envelope);
    g_object_unref(text);
    g_object_unref(ok);
    g_object_unref(envelope);
}

}  // namespace kestrova::platform::gtk
