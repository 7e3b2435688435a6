// A stand-in for the WebView2 engine, built as WebView2Loader.dll so that the real kestrova.exe
// loads it from beside itself. It is a double of the documented interfaces, not the engine: it
// records every call the shell makes, in order and with its arguments, and plays a script of
// answers and events, to show how the shell uses the contract.
//
// As the contract says, completions and events arrive later, on the UI thread, through its
// message loop (a message-only window of the stand-in's own), never inside the call that asked
// for them; AddScriptToExecuteOnDocumentCreated completes asynchronously too.
//
// Beside the DLL: stand_in.script (read once; see tests/win32/stand_in_test.cpp for its lines)
// and stand_in.log (written, one line per call or event, flushed as it goes). Nothing the shell
// hands over is ever freed, so a late call through a stale pointer is recorded, not a crash here.
//
// Compiled against the C form of WebView2.h: each interface is a table of function pointers that
// the stand-in fills, every slot it does not implement with one that records the unexpected call.

#define CINTERFACE
#define COBJMACROS
#include <windows.h>
// after windows.h
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "log_lines.hpp"

namespace {

// --- the log ------------------------------------------------------------------------------------

std::wstring folder_of_this_dll()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&folder_of_this_dll), &self);
    wchar_t path[MAX_PATH * 2] = {};
    GetModuleFileNameW(self, path, MAX_PATH * 2);
    std::wstring out(path);
    return out.substr(0, out.find_last_of(L"\\/"));
}

std::string utf8(const wchar_t* text)
{
    if (text == nullptr) return "(null)";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    return out;
}

using kestrova::stand_in::escaped;
using kestrova::stand_in::unescaped;

FILE* log_file()
{
    static FILE* file = _wfopen((folder_of_this_dll() + L"\\stand_in.log").c_str(), L"wb");
    return file;
}

int callback_depth = 0;  // inside one of the shell's handlers, called by the stand-in

void record(const std::string& line)
{
    FILE* file = log_file();
    if (file == nullptr) return;
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fflush(file);
}

std::string hresult_text(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

std::string rect_text(RECT r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// --- the message loop -----------------------------------------------------------------------------

constexpr UINT run_message = WM_APP + 0x5a0;
constexpr UINT probe_message = WM_APP + 0x5a1;
HWND loop_window = nullptr;
std::deque<std::function<void()>> posted;

LRESULT CALLBACK loop_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == probe_message) {
        // Sent as a handler began: arriving while the handler still runs means the shell ran a
        // message loop of its own inside it (a modal dialog, a nested loop).
        if (callback_depth > 0) record("! message loop run inside a handler");
        return 0;
    }
    if (message == run_message) {
        if (posted.empty()) return 0;
        auto work = std::move(posted.front());
        posted.pop_front();
        work();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Runs `work` on a later turn of the UI thread's message loop.
void later(std::function<void()> work)
{
    if (loop_window == nullptr) {
        WNDCLASSW type{};
        type.lpfnWndProc = loop_proc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"KestrovaStandInLoop";
        RegisterClassW(&type);
        loop_window = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      type.hInstance, nullptr);
    }
    posted.push_back(std::move(work));
    PostMessageW(loop_window, run_message, 0, 0);
}

HWND parent_window = nullptr;

// Calls one of the shell's handlers, watching for what the contract rules out inside one.
template <class Call>
HRESULT call_handler(const char* name, Call call)
{
    const bool window_was = parent_window != nullptr && IsWindow(parent_window);
    PostMessageW(loop_window, probe_message, 0, 0);
    ++callback_depth;
    const HRESULT result = call();
    --callback_depth;
    if (window_was && !IsWindow(parent_window)) record(std::string("! window destroyed inside ") + name);
    return result;
}

// --- COM objects of the stand-in's own ---------------------------------------------------------

// Every object starts with its function table and a reference count; none is ever freed.
struct Header {
    const void* table;
    ULONG references;
};

template <class Interface, const IID* iid>
HRESULT STDMETHODCALLTYPE query_interface(Interface* self, REFIID wanted, void** out)
{
    if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, *iid)) {
        *out = self;
        ++reinterpret_cast<Header*>(self)->references;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
template <class Interface>
ULONG STDMETHODCALLTYPE add_ref(Interface* self)
{
    return ++reinterpret_cast<Header*>(self)->references;
}
template <class Interface>
ULONG STDMETHODCALLTYPE release(Interface* self)
{
    auto& references = reinterpret_cast<Header*>(self)->references;
    return references > 0 ? --references : 0;
}

template <const char* name, std::size_t slot>
HRESULT STDMETHODCALLTYPE unexpected(void*)
{
    record(std::string("! unexpected call: ") + name + " slot " + std::to_string(slot));
    return E_NOTIMPL;
}

// A function table with every slot recording an unexpected call, and IUnknown in place.
template <class Table, class Interface, const IID* iid, const char* name, std::size_t... slot>
Table table_of_unexpected(std::index_sequence<slot...>)
{
    using Unexpected = HRESULT(STDMETHODCALLTYPE*)(void*);
    const Unexpected slots[] = {&unexpected<name, slot>...};
    static_assert(sizeof slots == sizeof(Table));
    Table table;
    std::memcpy(static_cast<void*>(&table), slots, sizeof table);
    table.QueryInterface = &query_interface<Interface, iid>;
    table.AddRef = &add_ref<Interface>;
    table.Release = &release<Interface>;
    return table;
}
template <class Table, class Interface, const IID* iid, const char* name>
Table new_table()
{
    return table_of_unexpected<Table, Interface, iid, name>(
        std::make_index_sequence<sizeof(Table) / sizeof(void*)>());
}

template <class Object, class Interface>
Object& self_of(Interface* pointer)
{
    return *reinterpret_cast<Object*>(pointer);
}

HRESULT com_string(const std::string& text, LPWSTR* out)
{
    const std::wstring w = wide(text);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    if (*out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*out, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    return S_OK;
}

// --- the script --------------------------------------------------------------------------------

struct Script {
    std::map<std::string, std::string> answers;  // "environment" -> "sync 0x80070002" and so on
    std::deque<std::string> actions;             // played one by one once Navigate was called
};

Script& script()
{
    static Script loaded = [] {
        Script s;
        FILE* file = _wfopen((folder_of_this_dll() + L"\\stand_in.script").c_str(), L"rb");
        if (file == nullptr) return s;
        std::string all;
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, got);
        std::fclose(file);
        std::size_t at = 0;
        while (at < all.size()) {
            std::size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            const std::size_t space = line.find(' ');
            const std::string word = line.substr(0, space);
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            if (word == "environment" || word == "controller") {
                s.answers[word] = rest;
            } else {
                s.actions.push_back(line);
            }
        }
        return s;
    }();
    return loaded;
}

// "<when> <hresult>" -> the HRESULT when `when` is asked for, else S_OK.
HRESULT scripted_failure(const std::string& which, const std::string& when)
{
    const auto found = script().answers.find(which);
    if (found == script().answers.end()) return S_OK;
    const std::string& answer = found->second;
    if (!answer.starts_with(when + " ")) return S_OK;
    return static_cast<HRESULT>(std::stoul(answer.substr(when.size() + 1), nullptr, 16));
}

// --- events ------------------------------------------------------------------------------------

struct Registration {
    std::string event;
    IUnknown* handler;
};
std::map<INT64, Registration> registrations;
INT64 next_token = 1;

HRESULT add_handler(const char* event, IUnknown* handler, EventRegistrationToken* token)
{
    record(std::string("add_") + event);
    if (handler == nullptr || token == nullptr) return E_POINTER;
    IUnknown_AddRef(handler);
    registrations[next_token] = {event, handler};
    token->value = next_token++;
    return S_OK;
}

HRESULT remove_handler(const char* event, EventRegistrationToken token)
{
    record(std::string("remove_") + event);
    registrations.erase(token.value);
    return S_OK;
}

template <class Handler, class... Args>
void fire(const std::string& event, Args... args)
{
    std::vector<IUnknown*> handlers;
    for (const auto& [token, registration] : registrations) {
        if (registration.event == event) handlers.push_back(registration.handler);
    }
    for (IUnknown* handler : handlers) {
        auto* typed = reinterpret_cast<Handler*>(handler);
        call_handler(event.c_str(), [&] { return typed->lpVtbl->Invoke(typed, args...); });
    }
}

// --- settings ----------------------------------------------------------------------------------

constexpr char settings_name[] = "ICoreWebView2Settings";
struct Settings {
    const ICoreWebView2SettingsVtbl* table;
    ULONG references = 1;
};

#define KESTROVA_SETTING(Name)                                                \
    HRESULT STDMETHODCALLTYPE put_##Name(ICoreWebView2Settings*, BOOL value)  \
    {                                                                         \
        record(std::string("Settings.put_" #Name " ") + (value ? "1" : "0")); \
        return S_OK;                                                          \
    }
KESTROVA_SETTING(IsScriptEnabled)
KESTROVA_SETTING(IsWebMessageEnabled)
KESTROVA_SETTING(AreDefaultScriptDialogsEnabled)
KESTROVA_SETTING(IsStatusBarEnabled)
KESTROVA_SETTING(AreDevToolsEnabled)
KESTROVA_SETTING(AreDefaultContextMenusEnabled)
KESTROVA_SETTING(AreHostObjectsAllowed)
KESTROVA_SETTING(IsZoomControlEnabled)
KESTROVA_SETTING(IsBuiltInErrorPageEnabled)
#undef KESTROVA_SETTING

const ICoreWebView2SettingsVtbl settings_table = [] {
    auto t = new_table<ICoreWebView2SettingsVtbl, ICoreWebView2Settings, &IID_ICoreWebView2Settings,
                       settings_name>();
    t.put_IsScriptEnabled = put_IsScriptEnabled;
    t.put_IsWebMessageEnabled = put_IsWebMessageEnabled;
    t.put_AreDefaultScriptDialogsEnabled = put_AreDefaultScriptDialogsEnabled;
    t.put_IsStatusBarEnabled = put_IsStatusBarEnabled;
    t.put_AreDevToolsEnabled = put_AreDevToolsEnabled;
    t.put_AreDefaultContextMenusEnabled = put_AreDefaultContextMenusEnabled;
    t.put_AreHostObjectsAllowed = put_AreHostObjectsAllowed;
    t.put_IsZoomControlEnabled = put_IsZoomControlEnabled;
    t.put_IsBuiltInErrorPageEnabled = put_IsBuiltInErrorPageEnabled;
    return t;
}();

// --- web resource requests ---------------------------------------------------------------------

constexpr char request_name[] = "ICoreWebView2WebResourceRequest";
struct Request {
    const ICoreWebView2WebResourceRequestVtbl* table;
    ULONG references = 1;
    std::string uri;
};
const ICoreWebView2WebResourceRequestVtbl request_table = [] {
    auto t = new_table<ICoreWebView2WebResourceRequestVtbl, ICoreWebView2WebResourceRequest,
                       &IID_ICoreWebView2WebResourceRequest, request_name>();
    t.get_Uri = [](ICoreWebView2WebResourceRequest* self, LPWSTR* uri) {
        return com_string(self_of<Request>(self).uri, uri);
    };
    t.get_Method = [](ICoreWebView2WebResourceRequest*, LPWSTR* method) { return com_string("GET", method); };
    return t;
}();

constexpr char response_name[] = "ICoreWebView2WebResourceResponse";
struct Response {
    const ICoreWebView2WebResourceResponseVtbl* table;
    ULONG references = 1;
    IStream* content = nullptr;
    int status = 0;
    std::string reason;
    std::string headers;
};
const ICoreWebView2WebResourceResponseVtbl response_table = [] {
    auto t = new_table<ICoreWebView2WebResourceResponseVtbl, ICoreWebView2WebResourceResponse,
                       &IID_ICoreWebView2WebResourceResponse, response_name>();
    t.get_StatusCode = [](ICoreWebView2WebResourceResponse* self, int* status) {
        *status = self_of<Response>(self).status;
        return S_OK;
    };
    return t;
}();

constexpr char requested_name[] = "ICoreWebView2WebResourceRequestedEventArgs";
struct RequestedArgs {
    const ICoreWebView2WebResourceRequestedEventArgsVtbl* table;
    ULONG references = 1;
    Request* request = nullptr;
    Response* response = nullptr;
};
const ICoreWebView2WebResourceRequestedEventArgsVtbl requested_table = [] {
    auto t =
        new_table<ICoreWebView2WebResourceRequestedEventArgsVtbl, ICoreWebView2WebResourceRequestedEventArgs,
                  &IID_ICoreWebView2WebResourceRequestedEventArgs, requested_name>();
    t.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                       ICoreWebView2WebResourceRequest** out) {
        Request* request = self_of<RequestedArgs>(self).request;
        ++request->references;
        *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(request);
        return S_OK;
    };
    t.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                        ICoreWebView2WebResourceResponse* response) {
        record("WebResourceRequested.put_Response");
        auto* made = reinterpret_cast<Response*>(response);
        if (made != nullptr) ++made->references;
        self_of<RequestedArgs>(self).response = made;
        return S_OK;
    };
    t.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs*,
                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT* c) {
        *c = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    };
    return t;
}();

// FNV-1a over the body: the test computes the same over the core's answer.
std::string body_digest(IStream* stream)
{
    if (stream == nullptr) return "none";
    LARGE_INTEGER start{};
    stream->lpVtbl->Seek(stream, start, STREAM_SEEK_SET, nullptr);
    unsigned long long hash = 14695981039346656037ull;
    std::size_t length = 0;
    unsigned char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(stream->lpVtbl->Read(stream, buffer, sizeof buffer, &got)) && got > 0) {
        for (ULONG i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
        length += got;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%zu:%016llx", length, hash);
    return text;
}

// --- other event arguments -----------------------------------------------------------------------

constexpr char message_name[] = "ICoreWebView2WebMessageReceivedEventArgs";
struct MessageArgs {
    const ICoreWebView2WebMessageReceivedEventArgsVtbl* table;
    ULONG references = 1;
    std::string source;
    std::string json;
    bool is_string = true;
    std::string text;
};
const ICoreWebView2WebMessageReceivedEventArgsVtbl message_table = [] {
    auto t = new_table<ICoreWebView2WebMessageReceivedEventArgsVtbl, ICoreWebView2WebMessageReceivedEventArgs,
                       &IID_ICoreWebView2WebMessageReceivedEventArgs, message_name>();
    t.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) {
        return com_string(self_of<MessageArgs>(self).source, out);
    };
    t.get_WebMessageAsJson = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) {
        return com_string(self_of<MessageArgs>(self).json, out);
    };
    t.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) {
        const MessageArgs& args = self_of<MessageArgs>(self);
        if (!args.is_string) {
            *out = nullptr;
            return E_INVALIDARG;
        }
        return com_string(args.text, out);
    };
    return t;
}();

constexpr char starting_name[] = "ICoreWebView2NavigationStartingEventArgs";
struct StartingArgs {
    const ICoreWebView2NavigationStartingEventArgsVtbl* table;
    ULONG references = 1;
    std::string uri;
    BOOL cancel = FALSE;
};
const ICoreWebView2NavigationStartingEventArgsVtbl starting_table = [] {
    auto t = new_table<ICoreWebView2NavigationStartingEventArgsVtbl, ICoreWebView2NavigationStartingEventArgs,
                       &IID_ICoreWebView2NavigationStartingEventArgs, starting_name>();
    t.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) {
        return com_string(self_of<StartingArgs>(self).uri, out);
    };
    t.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL* out) {
        *out = self_of<StartingArgs>(self).cancel;
        return S_OK;
    };
    t.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) {
        self_of<StartingArgs>(self).cancel = cancel;
        return S_OK;
    };
    t.get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs*, BOOL* out) {
        *out = TRUE;
        return S_OK;
    };
    t.get_IsRedirected = [](ICoreWebView2NavigationStartingEventArgs*, BOOL* out) {
        *out = FALSE;
        return S_OK;
    };
    return t;
}();

constexpr char new_window_name[] = "ICoreWebView2NewWindowRequestedEventArgs";
struct NewWindowArgs {
    const ICoreWebView2NewWindowRequestedEventArgsVtbl* table;
    ULONG references = 1;
    std::string uri;
    BOOL handled = FALSE;
    bool new_window = false;
};
const ICoreWebView2NewWindowRequestedEventArgsVtbl new_window_table = [] {
    auto t = new_table<ICoreWebView2NewWindowRequestedEventArgsVtbl, ICoreWebView2NewWindowRequestedEventArgs,
                       &IID_ICoreWebView2NewWindowRequestedEventArgs, new_window_name>();
    t.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* out) {
        return com_string(self_of<NewWindowArgs>(self).uri, out);
    };
    t.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL handled) {
        self_of<NewWindowArgs>(self).handled = handled;
        return S_OK;
    };
    t.get_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* out) {
        *out = self_of<NewWindowArgs>(self).handled;
        return S_OK;
    };
    t.put_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs* self, ICoreWebView2* window) {
        self_of<NewWindowArgs>(self).new_window = window != nullptr;
        return S_OK;
    };
    return t;
}();

constexpr char failed_name[] = "ICoreWebView2ProcessFailedEventArgs";
struct FailedArgs {
    const ICoreWebView2ProcessFailedEventArgsVtbl* table;
    ULONG references = 1;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
};
const ICoreWebView2ProcessFailedEventArgsVtbl failed_table = [] {
    auto t = new_table<ICoreWebView2ProcessFailedEventArgsVtbl, ICoreWebView2ProcessFailedEventArgs,
                       &IID_ICoreWebView2ProcessFailedEventArgs, failed_name>();
    t.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* self,
                                 COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
        *out = self_of<FailedArgs>(self).kind;
        return S_OK;
    };
    return t;
}();

constexpr char completed_name[] = "ICoreWebView2NavigationCompletedEventArgs";
struct CompletedArgs {
    const ICoreWebView2NavigationCompletedEventArgsVtbl* table;
    ULONG references = 1;
};
const ICoreWebView2NavigationCompletedEventArgsVtbl completed_table = [] {
    auto t =
        new_table<ICoreWebView2NavigationCompletedEventArgsVtbl, ICoreWebView2NavigationCompletedEventArgs,
                  &IID_ICoreWebView2NavigationCompletedEventArgs, completed_name>();
    t.get_IsSuccess = [](ICoreWebView2NavigationCompletedEventArgs*, BOOL* out) {
        *out = TRUE;
        return S_OK;
    };
    t.get_WebErrorStatus = [](ICoreWebView2NavigationCompletedEventArgs*,
                              COREWEBVIEW2_WEB_ERROR_STATUS* out) {
        *out = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        return S_OK;
    };
    return t;
}();

constexpr char focus_name[] = "ICoreWebView2MoveFocusRequestedEventArgs";
struct FocusArgs {
    const ICoreWebView2MoveFocusRequestedEventArgsVtbl* table;
    ULONG references = 1;
    COREWEBVIEW2_MOVE_FOCUS_REASON reason{};
    BOOL handled = FALSE;
};
const ICoreWebView2MoveFocusRequestedEventArgsVtbl focus_table = [] {
    auto t = new_table<ICoreWebView2MoveFocusRequestedEventArgsVtbl, ICoreWebView2MoveFocusRequestedEventArgs,
                       &IID_ICoreWebView2MoveFocusRequestedEventArgs, focus_name>();
    t.get_Reason = [](ICoreWebView2MoveFocusRequestedEventArgs* self, COREWEBVIEW2_MOVE_FOCUS_REASON* out) {
        *out = self_of<FocusArgs>(self).reason;
        return S_OK;
    };
    t.get_Handled = [](ICoreWebView2MoveFocusRequestedEventArgs* self, BOOL* out) {
        *out = self_of<FocusArgs>(self).handled;
        return S_OK;
    };
    t.put_Handled = [](ICoreWebView2MoveFocusRequestedEventArgs* self, BOOL handled) {
        self_of<FocusArgs>(self).handled = handled;
        return S_OK;
    };
    return t;
}();

// --- the web view --------------------------------------------------------------------------------

struct View {
    const ICoreWebView2Vtbl* table = nullptr;
    ULONG references = 1;
    Settings settings{&settings_table};
    std::vector<std::string> scripts;  // added at document creation, in order
    bool navigated = false;
    bool closed = false;
    std::string source;
};
View* the_view = nullptr;

ICoreWebView2* view_interface()
{
    return reinterpret_cast<ICoreWebView2*>(the_view);
}

std::string proof_in_scripts()
{
    // The per-launch proof: the run of 64 lower-case hex digits in the bridge script.
    for (const std::string& text : the_view->scripts) {
        std::size_t run = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            run = ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) ? run + 1 : 0;
            if (run == 64 &&
                (i + 1 == text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1]))))
                return text.substr(i + 1 - 64, 64);
        }
    }
    return "";
}

void play_next_action();

std::vector<std::string> words_of(const std::string& line, std::size_t count)
{
    // The first `count` space-separated words, then the rest of the line as one.
    std::vector<std::string> words;
    std::size_t at = 0;
    while (words.size() < count && at <= line.size()) {
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos || words.size() + 1 == count) end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    while (words.size() < count) words.emplace_back();
    return words;
}

void fire_navigation(bool frame, const std::string& uri)
{
    auto* args = new StartingArgs{&starting_table, 1, uri, FALSE};
    record(std::string(frame ? "event FrameNavigationStarting " : "event NavigationStarting ") + uri);
    fire<ICoreWebView2NavigationStartingEventHandler>(
        frame ? "FrameNavigationStarting" : "NavigationStarting", view_interface(),
        reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    record(std::string("Cancel ") + (args->cancel ? "1" : "0"));
}

void play(const std::string& line)
{
    const std::string word = line.substr(0, line.find(' '));
    record("> " + line);
    if (word == "load") {
        auto* args = new CompletedArgs{&completed_table, 1};
        fire<ICoreWebView2NavigationCompletedEventHandler>(
            "NavigationCompleted", view_interface(),
            reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
    } else if (word == "request") {
        const auto w = words_of(line, 2);
        auto* request = new Request{&request_table, 1, w[1]};
        auto* args = new RequestedArgs{&requested_table, 1, request, nullptr};
        fire<ICoreWebView2WebResourceRequestedEventHandler>(
            "WebResourceRequested", view_interface(),
            reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
        if (args->response == nullptr) {
            record("response none");
        } else {
            const Response& r = *args->response;
            record("response " + std::to_string(r.status) + " " + r.reason + " " + escaped(r.headers) + " " +
                   body_digest(r.content));
        }
    } else if (word == "message" || word == "json-message") {
        // message <source> <right|wrong|none> <text after the proof line, escaped>
        // json-message <source> <json>
        const bool text = word == "message";
        const auto w = words_of(line, text ? 4 : 3);
        auto* args = new MessageArgs{&message_table, 1, w[1], "", text, ""};
        if (text) {
            const std::string proof = w[2] == "right"   ? proof_in_scripts()
                                      : w[2] == "wrong" ? std::string(64, 'f')
                                                        : std::string();
            args->text = proof + "\n" + unescaped(w[3]);
            args->json = "\"(string)\"";
        } else {
            args->json = w[2];
        }
        fire<ICoreWebView2WebMessageReceivedEventHandler>(
            "WebMessageReceived", view_interface(),
            reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
    } else if (word == "navigate" || word == "frame-navigate") {
        fire_navigation(word == "frame-navigate", words_of(line, 2)[1]);
    } else if (word == "new-window") {
        auto* args = new NewWindowArgs{&new_window_table, 1, words_of(line, 2)[1], FALSE, false};
        fire<ICoreWebView2NewWindowRequestedEventHandler>(
            "NewWindowRequested", view_interface(),
            reinterpret_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
        record(std::string("Handled ") + (args->handled ? "1" : "0") + " NewWindow " +
               (args->new_window ? "1" : "0"));
    } else if (word == "process-failed") {
        auto* args = new FailedArgs{
            &failed_table, 1, static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(std::stoi(words_of(line, 2)[1]))};
        fire<ICoreWebView2ProcessFailedEventHandler>(
            "ProcessFailed", view_interface(), reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    } else if (word == "move-focus-requested") {
        auto* args = new FocusArgs{
            &focus_table, 1, static_cast<COREWEBVIEW2_MOVE_FOCUS_REASON>(std::stoi(words_of(line, 2)[1])),
            FALSE};
        fire<ICoreWebView2MoveFocusRequestedEventHandler>(
            "MoveFocusRequested", static_cast<ICoreWebView2Controller*>(nullptr),
            reinterpret_cast<ICoreWebView2MoveFocusRequestedEventArgs*>(args));
        record(std::string("Handled ") + (args->handled ? "1" : "0"));
    } else if (word == "resize") {
        const auto w = words_of(line, 3);
        SetWindowPos(parent_window, nullptr, 0, 0, std::stoi(w[1]), std::stoi(w[2]),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (word == "dpi") {
        // What Windows sends when the window moves to a monitor of another scale.
        const UINT dpi = static_cast<UINT>(std::stoi(words_of(line, 2)[1]));
        RECT outer{};
        GetWindowRect(parent_window, &outer);
        RECT suggested{outer.left, outer.top,
                       outer.left + MulDiv(outer.right - outer.left, static_cast<int>(dpi), 96),
                       outer.top + MulDiv(outer.bottom - outer.top, static_cast<int>(dpi), 96)};
        SendMessageW(parent_window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
    } else if (word == "move") {
        const auto w = words_of(line, 3);
        SetWindowPos(parent_window, nullptr, std::stoi(w[1]), std::stoi(w[2]), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (word == "moving") {
        RECT outer{};
        GetWindowRect(parent_window, &outer);
        SendMessageW(parent_window, WM_MOVING, 0, reinterpret_cast<LPARAM>(&outer));
    } else if (word == "activate") {
        // Another window takes the focus, then ours is activated again (Alt+Tab, the taskbar).
        HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                     nullptr, nullptr, nullptr, nullptr);
        SetForegroundWindow(other);
        SetFocus(other);
        record("focus elsewhere");
        SetForegroundWindow(parent_window);
        SetActiveWindow(parent_window);
        SetFocus(parent_window);
        DestroyWindow(other);
    } else if (word == "close") {
        const std::string how = words_of(line, 2)[1];
        if (!IsWindow(parent_window)) record("! no window to close");
        if (how == "message") {
            PostMessageW(parent_window, WM_CLOSE, 0, 0);
        } else if (how == "box" || how == "menu") {
            // The close box and the window menu's Close both end in this command.
            PostMessageW(parent_window, WM_SYSCOMMAND, SC_CLOSE, how == "box" ? MAKELPARAM(100, 10) : 0);
        } else if (how == "alt-f4") {
            // Alt held: a system key; DefWindowProc turns Alt+F4 into the close command.
            PostMessageW(parent_window, WM_SYSKEYDOWN, VK_F4, 0x20000000 | 1);
            PostMessageW(parent_window, WM_SYSKEYUP, VK_F4, static_cast<LPARAM>(0xE0000001u));
        }
    } else if (word == "wait") {
        const unsigned ms = static_cast<unsigned>(std::stoul(words_of(line, 2)[1]));
        SetTimer(nullptr, 0, ms, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            play_next_action();
        });
        return;
    }
    later(play_next_action);
}

void play_next_action()
{
    if (script().actions.empty()) return;
    const std::string line = script().actions.front();
    script().actions.pop_front();
    play(line);
}

HRESULT STDMETHODCALLTYPE navigate(ICoreWebView2* self, LPCWSTR uri)
{
    View& view = self_of<View>(self);
    record("Navigate " + utf8(uri));
    view.source = utf8(uri);
    if (!view.navigated) {
        view.navigated = true;
        // The main document starts: its navigation event, then the scripted actions.
        const std::string address = utf8(uri);
        later([address] {
            fire_navigation(false, address);
            play_next_action();
        });
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE
add_script(ICoreWebView2* self, LPCWSTR script_text,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
{
    View& view = self_of<View>(self);
    const std::string text = utf8(script_text);
    view.scripts.push_back(text);
    const std::size_t number = view.scripts.size();
    record("AddScriptToExecuteOnDocumentCreated " + std::to_string(number) + " " + escaped(text));
    if (handler != nullptr) {
        IUnknown_AddRef(reinterpret_cast<IUnknown*>(handler));
        later([handler, number] {
            record("AddScriptToExecuteOnDocumentCreated completed " + std::to_string(number));
            const std::wstring id = std::to_wstring(number);
            call_handler("AddScriptToExecuteOnDocumentCreated",
                         [&] { return handler->lpVtbl->Invoke(handler, S_OK, id.c_str()); });
        });
    }
    return S_OK;
}

constexpr char view_name[] = "ICoreWebView2";
#define KESTROVA_EVENT(Name, Handler)                                              \
    t.add_##Name = [](ICoreWebView2*, Handler* h, EventRegistrationToken* token) { \
        return add_handler(#Name, reinterpret_cast<IUnknown*>(h), token);          \
    };                                                                             \
    t.remove_##Name = [](ICoreWebView2*, EventRegistrationToken token) {           \
        return remove_handler(#Name, token);                                       \
    };

const ICoreWebView2Vtbl view_table = [] {
    auto t = new_table<ICoreWebView2Vtbl, ICoreWebView2, &IID_ICoreWebView2, view_name>();
    t.get_Settings = [](ICoreWebView2* self, ICoreWebView2Settings** out) {
        record("get_Settings");
        Settings& settings = self_of<View>(self).settings;
        ++settings.references;
        *out = reinterpret_cast<ICoreWebView2Settings*>(&settings);
        return S_OK;
    };
    t.get_Source = [](ICoreWebView2* self, LPWSTR* out) {
        return com_string(self_of<View>(self).source, out);
    };
    t.Navigate = navigate;
    t.AddScriptToExecuteOnDocumentCreated = add_script;
    t.Reload = [](ICoreWebView2*) {
        record("Reload");
        return S_OK;
    };
    t.PostWebMessageAsString = [](ICoreWebView2*, LPCWSTR text) {
        record("PostWebMessageAsString " + escaped(utf8(text)));
        return S_OK;
    };
    t.PostWebMessageAsJson = [](ICoreWebView2*, LPCWSTR text) {
        record("PostWebMessageAsJson " + escaped(utf8(text)));
        return S_OK;
    };
    t.AddWebResourceRequestedFilter = [](ICoreWebView2*, const LPCWSTR uri,
                                         const COREWEBVIEW2_WEB_RESOURCE_CONTEXT c) {
        record("AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(static_cast<int>(c)));
        return S_OK;
    };
    KESTROVA_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    KESTROVA_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    KESTROVA_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    KESTROVA_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    KESTROVA_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    KESTROVA_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    KESTROVA_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    return t;
}();
#undef KESTROVA_EVENT

// --- the controller ------------------------------------------------------------------------------

struct Controller {
    const ICoreWebView2ControllerVtbl* table;
    ULONG references = 1;
};

constexpr char controller_name[] = "ICoreWebView2Controller";
const ICoreWebView2ControllerVtbl controller_table = [] {
    auto t = new_table<ICoreWebView2ControllerVtbl, ICoreWebView2Controller, &IID_ICoreWebView2Controller,
                       controller_name>();
    t.put_IsVisible = [](ICoreWebView2Controller*, BOOL visible) {
        record(std::string("Controller.put_IsVisible ") + (visible ? "1" : "0"));
        return S_OK;
    };
    t.put_Bounds = [](ICoreWebView2Controller*, RECT bounds) {
        RECT client{};
        GetClientRect(parent_window, &client);
        record("Controller.put_Bounds " + rect_text(bounds) + " client " + rect_text(client));
        return S_OK;
    };
    t.MoveFocus = [](ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
        record("Controller.MoveFocus " + std::to_string(static_cast<int>(reason)));
        return S_OK;
    };
    t.add_MoveFocusRequested = [](ICoreWebView2Controller*, ICoreWebView2MoveFocusRequestedEventHandler* h,
                                  EventRegistrationToken* token) {
        return add_handler("MoveFocusRequested", reinterpret_cast<IUnknown*>(h), token);
    };
    t.remove_MoveFocusRequested = [](ICoreWebView2Controller*, EventRegistrationToken token) {
        return remove_handler("MoveFocusRequested", token);
    };
    t.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller*) {
        record("Controller.NotifyParentWindowPositionChanged");
        return S_OK;
    };
    t.Close = [](ICoreWebView2Controller*) {
        record("Controller.Close");
        if (the_view != nullptr) the_view->closed = true;
        registrations.clear();  // a closed controller raises no more events
        return S_OK;
    };
    t.get_CoreWebView2 = [](ICoreWebView2Controller*, ICoreWebView2** out) {
        ++the_view->references;
        *out = view_interface();
        return S_OK;
    };
    t.get_ParentWindow = [](ICoreWebView2Controller*, HWND* out) {
        *out = parent_window;
        return S_OK;
    };
    return t;
}();

// --- the environment -------------------------------------------------------------------------------

struct Environment {
    const ICoreWebView2EnvironmentVtbl* table;
    ULONG references = 1;
};

constexpr char environment_name[] = "ICoreWebView2Environment";
const ICoreWebView2EnvironmentVtbl environment_table = [] {
    auto t = new_table<ICoreWebView2EnvironmentVtbl, ICoreWebView2Environment, &IID_ICoreWebView2Environment,
                       environment_name>();
    t.CreateCoreWebView2Controller = [](ICoreWebView2Environment*, HWND parent,
                                        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
        record("CreateCoreWebView2Controller parent " + std::string(parent != nullptr ? "window" : "none"));
        const HRESULT refused = scripted_failure("controller", "sync");
        if (FAILED(refused)) return refused;
        parent_window = parent;
        IUnknown_AddRef(reinterpret_cast<IUnknown*>(handler));
        later([handler] {
            const HRESULT failed = scripted_failure("controller", "late");
            record("CreateCoreWebView2Controller completed " + hresult_text(failed));
            ICoreWebView2Controller* made = nullptr;
            if (SUCCEEDED(failed)) {
                the_view = new View;
                the_view->table = &view_table;
                made = reinterpret_cast<ICoreWebView2Controller*>(new Controller{&controller_table});
            }
            call_handler("CreateCoreWebView2Controller completion",
                         [&] { return handler->lpVtbl->Invoke(handler, failed, made); });
        });
        return S_OK;
    };
    t.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream* content, int status, LPCWSTR reason,
                                     LPCWSTR headers, ICoreWebView2WebResourceResponse** out) {
        auto* response = new Response{&response_table, 1, content, status, utf8(reason), utf8(headers)};
        if (content != nullptr) content->lpVtbl->AddRef(content);
        *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
        return S_OK;
    };
    t.get_BrowserVersionString = [](ICoreWebView2Environment*, LPWSTR* out) {
        return com_string("stand-in", out);
    };
    return t;
}();

// Whether a visible top-level window of this thread exists: the shell shows its window first.
bool window_shown()
{
    bool shown = false;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) {
            if (IsWindowVisible(window)) *reinterpret_cast<bool*>(found) = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    return shown;
}

std::string option_text(ICoreWebView2EnvironmentOptions* options,
                        HRESULT (STDMETHODCALLTYPE* ICoreWebView2EnvironmentOptionsVtbl::*get)(
                            ICoreWebView2EnvironmentOptions*, LPWSTR*))
{
    if (options == nullptr) return "(no options)";
    LPWSTR value = nullptr;
    if (FAILED((options->lpVtbl->*get)(options, &value))) return "(failed)";
    std::string out = utf8(value);
    CoTaskMemFree(value);
    return out;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    record(std::string("CreateCoreWebView2EnvironmentWithOptions window-shown ") +
           (window_shown() ? "1" : "0"));
    record("browser-folder " + utf8(browser_folder));
    record("data-folder " + utf8(data_folder));
    record("arguments " +
           option_text(options, &ICoreWebView2EnvironmentOptionsVtbl::get_AdditionalBrowserArguments));
    record("target-version " +
           option_text(options, &ICoreWebView2EnvironmentOptionsVtbl::get_TargetCompatibleBrowserVersion));
    const HRESULT refused = scripted_failure("environment", "sync");
    if (FAILED(refused)) return refused;
    if (handler == nullptr) return E_POINTER;
    IUnknown_AddRef(reinterpret_cast<IUnknown*>(handler));
    if (script().answers["environment"] == "close-first") {
        // The user closes the window while the engine is still being created: the close comes
        // first, the completion after it.
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM) {
                if (IsWindowVisible(window)) PostMessageW(window, WM_CLOSE, 0, 0);
                return TRUE;
            },
            0);
    }
    later([handler] {
        const HRESULT failed = scripted_failure("environment", "late");
        record("CreateCoreWebView2EnvironmentWithOptions completed " + hresult_text(failed));
        ICoreWebView2Environment* made =
            SUCCEEDED(failed)
                ? reinterpret_cast<ICoreWebView2Environment*>(new Environment{&environment_table})
                : nullptr;
        call_handler("CreateCoreWebView2EnvironmentWithOptions completion",
                     [&] { return handler->lpVtbl->Invoke(handler, failed, made); });
    });
    return S_OK;
}
