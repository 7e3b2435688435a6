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
#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <cctype>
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

// A moment as the system clock gives it to every process (100 ns units), so that a case can set the
// stand-in's events against the program's end.
void record_time(const std::string& what)
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    record("time " + what + " " + std::to_string(ticks));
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
std::map<UINT_PTR, std::function<void()>> timed;  // work for a later time, by timer id

LRESULT CALLBACK loop_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == probe_message) {
        // Sent as a handler began: arriving while the handler still runs means the shell ran a
        // message loop of its own inside it (a modal dialog, a nested loop).
        if (callback_depth > 0) record("! message loop run inside a handler");
        return 0;
    }
    if (message == WM_TIMER) {
        KillTimer(window, wparam);
        const auto found = timed.find(wparam);
        if (found == timed.end()) return 0;
        auto work = std::move(found->second);
        timed.erase(found);
        work();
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

// Runs `work` on the first turn of the loop after `ms` have passed (a timer of the loop's window,
// which modal loops dispatch too).
void after(unsigned ms, std::function<void()> work)
{
    later([ms, work = std::move(work)]() mutable {
        static UINT_PTR next_id = 1;
        const UINT_PTR id = next_id++;
        timed[id] = std::move(work);
        SetTimer(loop_window, id, ms, nullptr);
    });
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

// A property that is one of the object's fields, read and written as it is.
template <class Object, auto field, class Interface, class Value>
HRESULT STDMETHODCALLTYPE get_field(Interface* self, Value* out)
{
    *out = self_of<Object>(self).*field;
    return S_OK;
}
template <class Object, auto field, class Interface, class Value>
HRESULT STDMETHODCALLTYPE put_field(Interface* self, Value value)
{
    self_of<Object>(self).*field = value;
    return S_OK;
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
    std::map<std::string, std::string> answers;        // "environment" -> "sync 0x80070002" and so on
    std::deque<std::string> actions;                   // played one by one once Navigate was called
    std::vector<std::pair<std::string, bool>> remote;  // the document's remote requests; stalls?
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
            if (word == "remote") {
                // remote <url> stalls|answers: a request of the document's head to another host.
                s.remote.emplace_back(rest.substr(0, rest.find(' ')), rest.ends_with(" stalls"));
            } else if (word == "environment" || word == "controller" || word == "controller4" ||
                       word == "document" || word == "error-page" || word == "failed-args" ||
                       word == "view2" || word == "view11" || word == "browser-exit") {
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

// An event's request, handed to the shell with a reference of its own.
HRESULT hand_out(Request* request, ICoreWebView2WebResourceRequest** out)
{
    ++request->references;
    *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(request);
    return S_OK;
}

constexpr char requested_name[] = "ICoreWebView2WebResourceRequestedEventArgs";
struct RequestedArgs {
    const ICoreWebView2WebResourceRequestedEventArgsVtbl* table;
    ULONG references = 1;
    Request* request = nullptr;
    Response* response = nullptr;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
};
const ICoreWebView2WebResourceRequestedEventArgsVtbl requested_table = [] {
    auto t =
        new_table<ICoreWebView2WebResourceRequestedEventArgsVtbl, ICoreWebView2WebResourceRequestedEventArgs,
                  &IID_ICoreWebView2WebResourceRequestedEventArgs, requested_name>();
    t.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                       ICoreWebView2WebResourceRequest** out) {
        return hand_out(self_of<RequestedArgs>(self).request, out);
    };
    t.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                        ICoreWebView2WebResourceResponse* response) {
        record("WebResourceRequested.put_Response");
        auto* made = reinterpret_cast<Response*>(response);
        if (made != nullptr) ++made->references;
        self_of<RequestedArgs>(self).response = made;
        return S_OK;
    };
    t.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT* c) {
        *c = self_of<RequestedArgs>(self).context;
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
    UINT64 id = 0;
};
const ICoreWebView2NavigationStartingEventArgsVtbl starting_table = [] {
    auto t = new_table<ICoreWebView2NavigationStartingEventArgsVtbl, ICoreWebView2NavigationStartingEventArgs,
                       &IID_ICoreWebView2NavigationStartingEventArgs, starting_name>();
    t.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) {
        return com_string(self_of<StartingArgs>(self).uri, out);
    };
    t.get_Cancel = get_field<StartingArgs, &StartingArgs::cancel>;
    t.put_Cancel = put_field<StartingArgs, &StartingArgs::cancel>;
    t.get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs*, BOOL* out) {
        *out = TRUE;
        return S_OK;
    };
    t.get_IsRedirected = [](ICoreWebView2NavigationStartingEventArgs*, BOOL* out) {
        *out = FALSE;
        return S_OK;
    };
    t.get_NavigationId = get_field<StartingArgs, &StartingArgs::id>;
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
    t.put_Handled = put_field<NewWindowArgs, &NewWindowArgs::handled>;
    t.get_Handled = get_field<NewWindowArgs, &NewWindowArgs::handled>;
    t.put_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs* self, ICoreWebView2* window) {
        self_of<NewWindowArgs>(self).new_window = window != nullptr;
        return S_OK;
    };
    return t;
}();

// ProcessFailed's arguments, with the fields of ICoreWebView2ProcessFailedEventArgs2, which the
// runtime's arguments implement (the WebView2APISample's ProcessComponent.cpp asks for them with
// try_query and reads Reason, ExitCode and ProcessDescription).
constexpr char failed_name[] = "ICoreWebView2ProcessFailedEventArgs2";
struct FailedArgs {
    const ICoreWebView2ProcessFailedEventArgs2Vtbl* table;
    ULONG references = 1;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
    int exit_code = 0;
    std::string description;
};
// `failed-args base` plays a runtime older than ICoreWebView2ProcessFailedEventArgs2 (SDK 1.0.992):
// its arguments have the kind only.
HRESULT STDMETHODCALLTYPE failed_query(ICoreWebView2ProcessFailedEventArgs2* self, REFIID wanted, void** out)
{
    const bool newer = IsEqualIID(wanted, IID_ICoreWebView2ProcessFailedEventArgs2) &&
                       script().answers["failed-args"] != "base";
    if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, IID_ICoreWebView2ProcessFailedEventArgs) ||
        newer) {
        *out = self;
        ++self_of<FailedArgs>(self).references;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
const ICoreWebView2ProcessFailedEventArgs2Vtbl failed_table = [] {
    auto t = new_table<ICoreWebView2ProcessFailedEventArgs2Vtbl, ICoreWebView2ProcessFailedEventArgs2,
                       &IID_ICoreWebView2ProcessFailedEventArgs2, failed_name>();
    t.QueryInterface = failed_query;
    t.get_ProcessFailedKind = get_field<FailedArgs, &FailedArgs::kind>;
    t.get_Reason = get_field<FailedArgs, &FailedArgs::reason>;
    t.get_ExitCode = get_field<FailedArgs, &FailedArgs::exit_code>;
    t.get_ProcessDescription = [](ICoreWebView2ProcessFailedEventArgs2* self, LPWSTR* out) {
        return com_string(self_of<FailedArgs>(self).description, out);
    };
    return t;
}();

constexpr char completed_name[] = "ICoreWebView2NavigationCompletedEventArgs";
struct CompletedArgs {
    const ICoreWebView2NavigationCompletedEventArgsVtbl* table;
    ULONG references = 1;
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    UINT64 id = 0;
};
const ICoreWebView2NavigationCompletedEventArgsVtbl completed_table = [] {
    auto t =
        new_table<ICoreWebView2NavigationCompletedEventArgsVtbl, ICoreWebView2NavigationCompletedEventArgs,
                  &IID_ICoreWebView2NavigationCompletedEventArgs, completed_name>();
    t.get_IsSuccess = get_field<CompletedArgs, &CompletedArgs::success>;
    t.get_WebErrorStatus = get_field<CompletedArgs, &CompletedArgs::status>;
    t.get_NavigationId = get_field<CompletedArgs, &CompletedArgs::id>;
    return t;
}();

constexpr char response_received_name[] = "ICoreWebView2WebResourceResponseReceivedEventArgs";
struct ResponseReceivedArgs {
    const ICoreWebView2WebResourceResponseReceivedEventArgsVtbl* table;
    ULONG references = 1;
    Request* request = nullptr;
};
const ICoreWebView2WebResourceResponseReceivedEventArgsVtbl response_received_table = [] {
    auto t = new_table<ICoreWebView2WebResourceResponseReceivedEventArgsVtbl,
                       ICoreWebView2WebResourceResponseReceivedEventArgs,
                       &IID_ICoreWebView2WebResourceResponseReceivedEventArgs, response_received_name>();
    t.get_Request = [](ICoreWebView2WebResourceResponseReceivedEventArgs* self,
                       ICoreWebView2WebResourceRequest** out) {
        return hand_out(self_of<ResponseReceivedArgs>(self).request, out);
    };
    return t;
}();

constexpr char parsed_name[] = "ICoreWebView2DOMContentLoadedEventArgs";
struct ParsedArgs {
    const ICoreWebView2DOMContentLoadedEventArgsVtbl* table;
    ULONG references = 1;
    UINT64 id = 0;
};
const ICoreWebView2DOMContentLoadedEventArgsVtbl parsed_table = [] {
    auto t = new_table<ICoreWebView2DOMContentLoadedEventArgsVtbl, ICoreWebView2DOMContentLoadedEventArgs,
                       &IID_ICoreWebView2DOMContentLoadedEventArgs, parsed_name>();
    t.get_NavigationId = get_field<ParsedArgs, &ParsedArgs::id>;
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
    t.get_Reason = get_field<FocusArgs, &FocusArgs::reason>;
    t.get_Handled = get_field<FocusArgs, &FocusArgs::handled>;
    t.put_Handled = put_field<FocusArgs, &FocusArgs::handled>;
    return t;
}();

// --- the context menu -----------------------------------------------------------------------------
//
// ContextMenuRequested hands the host the runtime's own menu as a collection of items it may remove
// from; "if the host doesn't handle the event, WebView will display the default context menu"
// (WebView2.idl, ICoreWebView2_11::add_ContextMenuRequested), made of "the contents of the
// MenuItems property" as the handler left them, and none if it set Handled (WebView2.idl,
// ICoreWebView2ContextMenuRequestedEventArgs::put_Handled).

constexpr char menu_item_name[] = "ICoreWebView2ContextMenuItem";
struct MenuItem {
    const ICoreWebView2ContextMenuItemVtbl* table;
    ULONG references = 1;
    std::string name;  // unlocalized, "the English label of the menu item in lower camel case"
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
};
const ICoreWebView2ContextMenuItemVtbl menu_item_table = [] {
    auto t = new_table<ICoreWebView2ContextMenuItemVtbl, ICoreWebView2ContextMenuItem,
                       &IID_ICoreWebView2ContextMenuItem, menu_item_name>();
    // "The caller must free the returned string with CoTaskMemFree" (WebView2.idl, get_Name).
    t.get_Name = [](ICoreWebView2ContextMenuItem* self, LPWSTR* out) {
        return com_string(self_of<MenuItem>(self).name, out);
    };
    t.get_Kind = get_field<MenuItem, &MenuItem::kind>;
    return t;
}();

constexpr char menu_items_name[] = "ICoreWebView2ContextMenuItemCollection";
struct MenuItems {
    const ICoreWebView2ContextMenuItemCollectionVtbl* table;
    ULONG references = 1;
    std::vector<MenuItem*> items;
};
const ICoreWebView2ContextMenuItemCollectionVtbl menu_items_table = [] {
    auto t = new_table<ICoreWebView2ContextMenuItemCollectionVtbl, ICoreWebView2ContextMenuItemCollection,
                       &IID_ICoreWebView2ContextMenuItemCollection, menu_items_name>();
    t.get_Count = [](ICoreWebView2ContextMenuItemCollection* self, UINT32* out) {
        *out = static_cast<UINT32>(self_of<MenuItems>(self).items.size());
        return S_OK;
    };
    // An index past the end is the shell's fault: the collection shrinks as items are removed.
    t.GetValueAtIndex = [](ICoreWebView2ContextMenuItemCollection* self, UINT32 index,
                           ICoreWebView2ContextMenuItem** out) {
        auto& items = self_of<MenuItems>(self).items;
        if (index >= items.size()) {
            record("! ContextMenuItemCollection.GetValueAtIndex past the end: " + std::to_string(index));
            *out = nullptr;
            return E_INVALIDARG;
        }
        ++items[index]->references;
        *out = reinterpret_cast<ICoreWebView2ContextMenuItem*>(items[index]);
        return S_OK;
    };
    t.RemoveValueAtIndex = [](ICoreWebView2ContextMenuItemCollection* self, UINT32 index) {
        auto& items = self_of<MenuItems>(self).items;
        if (index >= items.size()) {
            record("! ContextMenuItemCollection.RemoveValueAtIndex past the end: " + std::to_string(index));
            return E_INVALIDARG;
        }
        items.erase(items.begin() + index);
        return S_OK;
    };
    return t;
}();

constexpr char menu_requested_name[] = "ICoreWebView2ContextMenuRequestedEventArgs";
struct MenuRequestedArgs {
    const ICoreWebView2ContextMenuRequestedEventArgsVtbl* table;
    ULONG references = 1;
    MenuItems* items = nullptr;
    BOOL handled = FALSE;  // "The default value is FALSE" (WebView2.idl, put_Handled)
};
const ICoreWebView2ContextMenuRequestedEventArgsVtbl menu_requested_table = [] {
    auto t =
        new_table<ICoreWebView2ContextMenuRequestedEventArgsVtbl, ICoreWebView2ContextMenuRequestedEventArgs,
                  &IID_ICoreWebView2ContextMenuRequestedEventArgs, menu_requested_name>();
    t.get_MenuItems = [](ICoreWebView2ContextMenuRequestedEventArgs* self,
                         ICoreWebView2ContextMenuItemCollection** out) {
        MenuItems* items = self_of<MenuRequestedArgs>(self).items;
        ++items->references;
        *out = reinterpret_cast<ICoreWebView2ContextMenuItemCollection*>(items);
        return S_OK;
    };
    t.put_Handled = put_field<MenuRequestedArgs, &MenuRequestedArgs::handled>;
    t.get_Handled = get_field<MenuRequestedArgs, &MenuRequestedArgs::handled>;
    return t;
}();

// The script's names, comma-separated, as the runtime's items; `separator` is a separator item
// (COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR). Its name is not documented: WebView2Feedback
// #3297 lists items named "other" between the groups of the runtime's menus, so the stand-in
// names separators so, and the shell goes by their kind.
MenuItems* menu_of(const std::string& names)
{
    auto* menu = new MenuItems{&menu_items_table, 1, {}};
    std::size_t at = 0;
    while (at <= names.size()) {
        std::size_t end = names.find(',', at);
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        const bool separator = name == "separator";
        menu->items.push_back(new MenuItem{&menu_item_table, 1, separator ? "other" : name,
                                           separator ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                                                     : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND});
    }
    return menu;
}

// What the runtime would show once the handlers have returned: "context menu shown <names>", or
// "context menu none" when a handler set Handled.
std::string menu_shown(const MenuRequestedArgs& args)
{
    if (args.handled) return "context menu none";
    std::string names;
    for (const MenuItem* item : args.items->items) {
        if (!names.empty()) names += ",";
        names += item->kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR ? "separator" : item->name;
    }
    return "context menu shown " + names;
}

// --- the web view --------------------------------------------------------------------------------

struct View {
    const void* table = nullptr;  // ICoreWebView2_11's, which begins with ICoreWebView2_2's
    ULONG references = 1;         // the controller's, given up when it closes, and the shell's
    Settings settings{&settings_table};
    std::vector<std::string> scripts;  // added at document creation, in order
    std::vector<std::string> filters;  // AddWebResourceRequestedFilter's patterns
    bool closed = false;
    std::string source;
};
View* the_view = nullptr;
HWND view_window = nullptr;  // the controller's child window in the parent

ICoreWebView2* view_interface()
{
    return reinterpret_cast<ICoreWebView2*>(the_view);
}

// After Close, or once the browser process has exited, "most methods will fail and event handlers
// stop running" (WebView2.idl, ICoreWebView2Controller::Close). The failure the runtime returns for
// a closed WebView is ERROR_INVALID_STATE (WebView2.idl uses it for calls in a state that does not
// allow them).
constexpr HRESULT closed_failure = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
bool refused_when_closed(const char* call)
{
    if (the_view == nullptr) return false;
    // The stand-in frees nothing, so that a call through a pointer whose last reference is gone is
    // seen here, not as a crash: a real runtime would have freed the view.
    if (the_view->references == 0) record(std::string("! call on a released ICoreWebView2: ") + call);
    if (!the_view->closed) return false;
    record(std::string("closed: ") + call);
    return true;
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

// --- navigations ---------------------------------------------------------------------------------
//
// One navigation of the top document raises, in this order (learn.microsoft.com, "Navigation
// events for WebView2 apps"; WebView2.idl, add_ContentLoading: "follows the NavigationStarting and
// SourceChanged events and precedes the HistoryChanged and NavigationCompleted events"):
//   NavigationStarting; WebResourceRequested for the document itself, when a filter matches it;
//   SourceChanged, ContentLoading, HistoryChanged, DOMContentLoaded; NavigationCompleted.
// Each step comes on a later turn of the loop. The stand-in records every step as "event ..."; the
// shell registers for only some of them, and those it raises to its handlers.

std::string status_name(COREWEBVIEW2_WEB_ERROR_STATUS status)
{
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN:
            return "UNKNOWN";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
            return "CANNOT_CONNECT";
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
            return "OPERATION_CANCELED";
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return "HOST_NAME_NOT_RESOLVED";
        default:
            return std::to_string(static_cast<int>(status));
    }
}

UINT64 navigation_in_flight = 0;  // its id; 0 for none
UINT64 last_navigation = 0;
std::vector<UINT64> completed_navigations;
bool first_navigation_done = false;  // the script starts playing after it
bool waiting_for_load = false;       // the script's `load` waits for the navigation in flight
bool waiting_for_success = false;    // the script's `landed` waits for a navigation that succeeds
bool last_navigation_succeeded = false;

void navigation_settled()
{
    navigation_in_flight = 0;
    if (!first_navigation_done) {
        first_navigation_done = true;
        later(play_next_action);
    } else if (waiting_for_load) {
        waiting_for_load = false;
        later(play_next_action);
    }
}

void complete_navigation(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
{
    if (std::find(completed_navigations.begin(), completed_navigations.end(), id) !=
        completed_navigations.end())
        return;
    completed_navigations.push_back(id);
    record(std::string("event NavigationCompleted ") + (success ? "1 " : "0 ") + status_name(status));
    auto* args = new CompletedArgs{&completed_table, 1, success ? TRUE : FALSE, status, id};
    fire<ICoreWebView2NavigationCompletedEventHandler>(
        "NavigationCompleted", view_interface(),
        reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
    if (navigation_in_flight == id) last_navigation_succeeded = success;
    if (success && std::exchange(waiting_for_success, false)) later(play_next_action);
    if (navigation_in_flight == id) navigation_settled();
}

// A new navigation replaces the one in flight, which then completes with OPERATION_CANCELED
// (WebView2.idl, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: "if the app navigates the
// WebView2 in a rapid succession away after the load for original navigation commenced"), after
// the new one's NavigationStarting (learn.microsoft.com, "Navigation events for WebView2 apps":
// the new navigation starts, and the one it replaces is then completed as cancelled). Returns the
// replaced one, 0 for none; its completion is the caller's to raise, once the new one has started.
UINT64 begin_navigation()
{
    const UINT64 replaced = navigation_in_flight;
    navigation_in_flight = ++last_navigation;
    return replaced;
}

void cancel_replaced(UINT64 replaced)
{
    if (replaced == 0) return;
    later([replaced] {
        complete_navigation(replaced, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    });
}

bool still_current(UINT64 id)
{
    return navigation_in_flight == id && the_view != nullptr && !the_view->closed;
}

// The URI as the runtime hands it to WebResourceRequested and compares it with the filters:
// "normalized, any URI fragment has been removed" (WebView2.idl, AddWebResourceRequestedFilter):
// lower-case scheme and host, the scheme's default port dropped, an empty path made "/".
std::string normalized_uri(const std::string& uri)
{
    std::string out = uri.substr(0, uri.find('#'));
    const std::size_t scheme_end = out.find("://");
    if (scheme_end == std::string::npos) return out;
    const std::size_t host_start = scheme_end + 3;
    std::size_t host_end = out.find_first_of("/?", host_start);
    if (host_end == std::string::npos) host_end = out.size();
    std::string scheme = out.substr(0, scheme_end);
    std::string host = out.substr(host_start, host_end - host_start);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((scheme == "http" && host.ends_with(":80")) || (scheme == "https" && host.ends_with(":443")))
        host = host.substr(0, host.rfind(':'));
    std::string rest = out.substr(host_end);
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    return scheme + "://" + host + rest;
}

// The filters are globs over the whole normalized URI: '*' any run of characters, '?' one.
bool glob_matches(const char* pattern, const char* text)
{
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*')
        return glob_matches(pattern + 1, text) || (*text != '\0' && glob_matches(pattern, text + 1));
    if (*text == '\0') return false;
    return (*pattern == '?' || *pattern == *text) && glob_matches(pattern + 1, text + 1);
}

bool is_loopback_host(const std::string& normalized)
{
    const std::size_t start = normalized.find("://");
    if (start == std::string::npos) return false;
    std::string host = normalized.substr(start + 3, normalized.find('/', start + 3) - (start + 3));
    host = host.substr(0, host.find(':'));
    return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.");
}

// What the shell answered for the document: a response, or none.
struct Served {
    bool raised = false;
    Response* response = nullptr;
};

Served request_document(const std::string& uri)
{
    const std::string normal = normalized_uri(uri);
    bool filtered = false;
    for (const std::string& filter : the_view->filters)
        filtered = filtered || glob_matches(filter.c_str(), normal.c_str());
    if (!filtered) return {};
    record("event WebResourceRequested " + normal + " document");
    auto* request = new Request{&request_table, 1, normal};
    auto* args =
        new RequestedArgs{&requested_table, 1, request, nullptr, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT};
    fire<ICoreWebView2WebResourceRequestedEventHandler>(
        "WebResourceRequested", view_interface(),
        reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
    return {true, args->response};
}

// The document's head asks for files of other hosts (a CDN's style sheet and script), each raised to
// WebResourceRequested where a filter matches it ("the WebView2 raises WebResourceRequested for
// any request ... that matches a filter", WebView2.idl, AddWebResourceRequestedFilter). A request
// the shell answers is done; one it leaves goes to the network: `answers` gets its response, raised
// to WebResourceResponseReceived (ICoreWebView2_2), `stalls` never does, and the document's parsing,
// which waits for its head's files, waits with it: no DOMContentLoaded, no NavigationCompleted.
// Whether the document may parse on.
bool request_remote_files(UINT64 id)
{
    bool stalled = false;
    for (const auto& [url, stalls] : script().remote) {
        const std::string normal = normalized_uri(url);
        bool filtered = false;
        for (const std::string& filter : the_view->filters)
            filtered = filtered || glob_matches(filter.c_str(), normal.c_str());
        auto* request = new Request{&request_table, 1, normal};
        Response* response = nullptr;
        if (filtered) {
            record("event WebResourceRequested " + normal + " script");
            auto* args = new RequestedArgs{&requested_table, 1, request, nullptr,
                                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT};
            fire<ICoreWebView2WebResourceRequestedEventHandler>(
                "WebResourceRequested", view_interface(),
                reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
            response = args->response;
        }
        if (response != nullptr) {
            record("remote " + normal + " answered by the shell " + std::to_string(response->status));
        } else if (stalls) {
            record("remote " + normal + " stalls");
            stalled = true;
        } else {
            record("remote " + normal + " answered by the network");
            auto* received = new ResponseReceivedArgs{&response_received_table, 1, request};
            later([id, received] {
                if (!still_current(id)) return;
                record("event WebResourceResponseReceived " + received->request->uri);
                fire<ICoreWebView2WebResourceResponseReceivedEventHandler>(
                    "WebResourceResponseReceived", view_interface(),
                    reinterpret_cast<ICoreWebView2WebResourceResponseReceivedEventArgs*>(received));
            });
        }
    }
    return !stalled;
}

// "DOMContentLoaded is raised when the initial html document has been parsed" (WebView2.idl,
// ICoreWebView2_2::add_DOMContentLoaded), then the navigation completes.
void parse_document(UINT64 id, bool success)
{
    later([id, success] {
        if (!still_current(id)) return;
        record("event DOMContentLoaded");
        auto* args = new ParsedArgs{&parsed_table, 1, id};
        fire<ICoreWebView2DOMContentLoadedEventHandler>(
            "DOMContentLoaded", view_interface(),
            reinterpret_cast<ICoreWebView2DOMContentLoadedEventArgs*>(args));
        later([id, success] {
            if (!still_current(id)) return;
            complete_navigation(id, success, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        });
    });
}

bool document_stalls()
{
    return script().answers.count("document") != 0 && script().answers["document"] == "stalls";
}

void load_document(UINT64 id, const std::string& uri)
{
    if (!still_current(id)) return;
    Served served = request_document(uri);
    if (!first_navigation_done && script().answers["document"] == "unanswered" &&
        served.response != nullptr) {
        // As if the shell had set no response for its document: the request goes to the network.
        record("response dropped");
        served.response = nullptr;
    }
    if (!first_navigation_done && document_stalls()) {
        // The page process takes the document and never finishes it: the script plays meanwhile.
        record("document stalls");
        first_navigation_done = true;
        later(play_next_action);
        return;
    }
    if (served.response == nullptr) {
        // No response set: the request goes to the network. Nothing listens on loopback here, so the
        // navigation fails to connect; any other host has no name server either.
        const bool loopback = is_loopback_host(normalized_uri(uri));
        later([id, loopback] {
            complete_navigation(id, false,
                                loopback ? COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT
                                         : COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED);
        });
        return;
    }
    // An HTTP error status ends in an error page: IsSuccess is FALSE (WebView2.idl, IsSuccess).
    const bool success = served.response->status >= 200 && served.response->status < 400;
    later([id, uri, success] {
        if (!still_current(id)) return;
        the_view->source = uri;
        for (const char* event : {"SourceChanged", "ContentLoading", "HistoryChanged"})
            record(std::string("event ") + event);
        if (!request_remote_files(id)) return;
        parse_document(id, success);
    });
}

// A navigation of the top document: NavigationStarting first; one the handler cancels completes
// with IsSuccess FALSE and OPERATION_CANCELED (WebView2.idl, OPERATION_CANCELED: "when the app
// cancels a navigation via NavigationStarting event"; WebView2Feedback #1517: "Even for cancelled
// navigations you will get a NavigationCompleted event").
void start_navigation(const std::string& uri)
{
    const UINT64 replaced = begin_navigation();
    const UINT64 id = navigation_in_flight;
    later([id, uri, replaced] {
        if (!still_current(id)) {
            cancel_replaced(replaced);
            return;
        }
        auto* args = new StartingArgs{&starting_table, 1, uri, FALSE, id};
        record("event NavigationStarting " + uri);
        fire<ICoreWebView2NavigationStartingEventHandler>(
            "NavigationStarting", view_interface(),
            reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
        record(std::string("Cancel ") + (args->cancel ? "1" : "0"));
        cancel_replaced(replaced);
        if (args->cancel) {
            later([id] { complete_navigation(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED); });
        } else {
            later([id, uri] { load_document(id, uri); });
        }
    });
}

// A frame's navigation raises the frame's events; a cancelled one completes as cancelled too
// (WebView2Feedback #1517). The shell listens to FrameNavigationStarting only.
void start_frame_navigation(const std::string& uri)
{
    auto* args = new StartingArgs{&starting_table, 1, uri, FALSE, ++last_navigation};
    record("event FrameNavigationStarting " + uri);
    fire<ICoreWebView2NavigationStartingEventHandler>(
        "FrameNavigationStarting", view_interface(),
        reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    record(std::string("Cancel ") + (args->cancel ? "1" : "0"));
    if (args->cancel) record("event FrameNavigationCompleted 0 OPERATION_CANCELED");
}

// --- process failures ----------------------------------------------------------------------------

void close_view(const char* why);

void show_error_page()
{
    if (the_view == nullptr || the_view->closed) return;
    const UINT64 replaced = begin_navigation();
    const UINT64 id = navigation_in_flight;
    record("error page starts");
    auto* args = new StartingArgs{&starting_table, 1, the_view->source, FALSE, id};
    record("event NavigationStarting " + the_view->source);
    fire<ICoreWebView2NavigationStartingEventHandler>(
        "NavigationStarting", view_interface(),
        reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    record(std::string("Cancel ") + (args->cancel ? "1" : "0"));
    cancel_replaced(replaced);
    later([id] {
        if (!still_current(id)) return;
        record("error page shown");
        complete_navigation(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    });
}

void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                    int exit_code, const std::string& description)
{
    record("event ProcessFailed " + std::to_string(static_cast<int>(kind)));
    auto* args = new FailedArgs{&failed_table, 1, kind, reason, exit_code, description};
    fire<ICoreWebView2ProcessFailedEventHandler>(
        "ProcessFailed", view_interface(), reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        // "A new render process is created automatically and navigated to an error page. You can use
        // the Reload method to try to recover" (WebView2.idl, RENDER_PROCESS_EXITED); the sample
        // schedules its Reload after the handler (ProcessComponent.cpp, "Do not block from event
        // handler"). The error page comes as the handler returns and replaces any navigation in
        // flight, a Reload made inside the handler included; a Reload on a later turn replaces the
        // error page. Which events the error page raises is not documented: it raises none here.
        if (script().answers["error-page"] == "late") {
            // The error page is a navigation of its own, and WebView2.idl gives no order between it
            // and a Reload the app makes after the handler: `error-page late` plays it landing two
            // turns after the handler, with its own NavigationStarting and a failed
            // NavigationCompleted, replacing whatever navigation is in flight by then.
            later([] { later(show_error_page); });
            return;
        }
        cancel_replaced(navigation_in_flight);
        navigation_in_flight = 0;
        record("error page shown");
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // "The WebView automatically moves to the Closed state. The app has to recreate a new
        // WebView to recover" (WebView2.idl, BROWSER_PROCESS_EXITED).
        close_view("the browser process exited");
    }
}

// --- modal loops -----------------------------------------------------------------------------------
//
// Engine events are COM calls into the UI thread; they arrive through whatever message loop runs
// there, the modal loops of Windows included: a window drag (SC_MOVE), the window menu
// (SC_KEYMENU) and a dialog. The script starts one with `modal move|menu|dialog`, plays the lines
// after it inside that loop, and ends it with `end-modal`.

std::string modal_kind;  // the loop the script started and has not ended
HWND modal_dialog = nullptr;

std::string modal_state()
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetCurrentThreadId(), &info);
    if (info.flags & GUI_INMOVESIZE) return "move";
    if (info.flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE | GUI_POPUPMENUMODE)) return "menu";
    if (modal_dialog != nullptr && IsWindow(modal_dialog)) return "dialog";
    return "";
}

constexpr wchar_t modal_dialog_title[] = L"Stand-in modal dialog";

void show_modal_dialog()
{
    // A task dialog owned by the window, as the shell's own dialogs are; comctl32 6 is the
    // program's (its manifest), so it is looked up at run time.
    using ShowTaskDialog = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    const auto show = controls == nullptr ? nullptr
                                          : reinterpret_cast<ShowTaskDialog>(reinterpret_cast<void*>(
                                                GetProcAddress(controls, "TaskDialogIndirect")));
    if (show == nullptr) {
        record("! no task dialog");
        return;
    }
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = parent_window;
    config.pszWindowTitle = modal_dialog_title;
    config.pszContent = L"Events arrive while this dialog is open.";
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pfCallback = [](HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) -> HRESULT {
        if (notification == TDN_CREATED) {
            modal_dialog = dialog;
            later(play_next_action);  // the script goes on inside the dialog's loop
        }
        return S_OK;
    };
    show(&config, nullptr, nullptr, nullptr);
    modal_dialog = nullptr;
}

void end_modal()
{
    if (modal_kind == "menu") {
        EndMenu();
    } else if (modal_kind == "move") {
        // The move loop ends on Escape (and on Return or the mouse button going up).
        PostMessageW(parent_window, WM_KEYDOWN, VK_ESCAPE, 1);
    } else if (modal_kind == "dialog" && modal_dialog != nullptr) {
        PostMessageW(modal_dialog, TDM_CLICK_BUTTON, IDOK, 0);
    }
    modal_kind.clear();
}

// --- the script's actions --------------------------------------------------------------------------

void play(const std::string& line)
{
    const std::string word = line.substr(0, line.find(' '));
    record("> " + line);
    if (!modal_kind.empty()) {
        const std::string inside = modal_state();
        record("  inside the " + (inside.empty() ? std::string("(no)") : inside) + " loop");
    }
    if (word == "load") {
        // The document has loaded: wait for the navigation in flight, if there is one.
        if (navigation_in_flight != 0) {
            waiting_for_load = true;
            return;
        }
    } else if (word == "landed") {
        // Our document has loaded: at once if the last navigation did and none is in flight, else
        // once one succeeds.
        if (navigation_in_flight != 0 || !last_navigation_succeeded) {
            waiting_for_success = true;
            return;
        }
    } else if (word == "request") {
        const auto w = words_of(line, 2);
        auto* request = new Request{&request_table, 1, w[1]};
        auto* args = new RequestedArgs{&requested_table, 1, request, nullptr,
                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT};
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
        record("handler returned: WebMessageReceived");
    } else if (word == "navigate") {
        // The page navigates (a link, a script): the whole flow, from NavigationStarting.
        start_navigation(words_of(line, 2)[1]);
    } else if (word == "frame-navigate") {
        start_frame_navigation(words_of(line, 2)[1]);
    } else if (word == "new-window") {
        auto* args = new NewWindowArgs{&new_window_table, 1, words_of(line, 2)[1], FALSE, false};
        fire<ICoreWebView2NewWindowRequestedEventHandler>(
            "NewWindowRequested", view_interface(),
            reinterpret_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
        record(std::string("Handled ") + (args->handled ? "1" : "0") + " NewWindow " +
               (args->new_window ? "1" : "0"));
    } else if (word == "process-failed") {
        // process-failed <kind> [<reason> <exit code> <process description>]
        const auto w = words_of(line, 5);
        const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(std::stoi(w[1]));
        // "the following ProcessFailedKind values always return the indicated reason value":
        // BROWSER_PROCESS_EXITED, UNEXPECTED; RENDER_PROCESS_UNRESPONSIVE, UNRESPONSIVE. "For other
        // ProcessFailedKind values, the reason may be any of the reason values" (OUT_OF_MEMORY for a
        // page process at its memory limit among them). "The exit code is always STILL_ACTIVE (259)
        // when ProcessFailedKind is RENDER_PROCESS_UNRESPONSIVE" (WebView2.idl,
        // ICoreWebView2ProcessFailedEventArgs2). Elsewhere a crash is played unless the script
        // says otherwise; a script that gives what the runtime never does is refused.
        const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
        const bool unresponsive = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
        const bool fixed = browser || unresponsive;
        const auto fixed_reason = unresponsive ? COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE
                                               : COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
        const auto reason = !w[2].empty() ? static_cast<COREWEBVIEW2_PROCESS_FAILED_REASON>(std::stoi(w[2]))
                            : fixed       ? fixed_reason
                                          : COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
        const int exit_code =
            w[3].empty() ? (unresponsive ? static_cast<int>(STILL_ACTIVE) : static_cast<int>(0xC0000005u))
                         : std::stoi(w[3]);
        if ((fixed && reason != fixed_reason) ||
            (unresponsive && exit_code != static_cast<int>(STILL_ACTIVE))) {
            record("! script: the runtime never gives kind " + w[1] + " the reason " +
                   std::to_string(static_cast<int>(reason)) + " or the exit code " +
                   std::to_string(exit_code));
        } else {
            process_failed(kind, reason, exit_code, w[4]);
        }
    } else if (word == "context-menu") {
        // context-menu <name>[,<name>...]: the user asks for the menu; what the runtime would show.
        auto* args = new MenuRequestedArgs{&menu_requested_table, 1, menu_of(words_of(line, 2)[1]), FALSE};
        fire<ICoreWebView2ContextMenuRequestedEventHandler>(
            "ContextMenuRequested", view_interface(),
            reinterpret_cast<ICoreWebView2ContextMenuRequestedEventArgs*>(args));
        record(menu_shown(*args));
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
    } else if (word == "minimize" || word == "restore") {
        ShowWindow(parent_window, word == "minimize" ? SW_MINIMIZE : SW_RESTORE);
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
        // The system activates the window; where the keyboard focus goes then is the window's
        // own doing (WM_ACTIVATE, which DefWindowProc answers by focusing the window itself).
        SetForegroundWindow(parent_window);
        SetActiveWindow(parent_window);
        DestroyWindow(other);
        record(std::string("focus back, in the view: ") + (GetFocus() == view_window ? "1" : "0"));
    } else if (word == "modal") {
        modal_kind = words_of(line, 2)[1];
        if (modal_kind == "move") {
            // A keyboard move (the window menu's Move): DefWindowProc runs the move loop.
            PostMessageW(parent_window, WM_SYSCOMMAND, SC_MOVE, 0);
        } else if (modal_kind == "menu") {
            // Alt+Space: the window menu, in its menu loop.
            PostMessageW(parent_window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        } else if (modal_kind == "dialog") {
            show_modal_dialog();
            return;  // the script went on inside the dialog; nothing more to play from here
        }
    } else if (word == "end-modal") {
        end_modal();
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

HRESULT STDMETHODCALLTYPE navigate(ICoreWebView2_2*, LPCWSTR uri)
{
    record("Navigate " + utf8(uri));
    if (refused_when_closed("Navigate")) return closed_failure;
    start_navigation(utf8(uri));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE
add_script(ICoreWebView2_2* self, LPCWSTR script_text,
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

// The runtime's view implements the later view interfaces too: ICoreWebView2_2, with
// DOMContentLoaded and WebResourceResponseReceived, up to ICoreWebView2_11, with
// ContextMenuRequested, each deriving from the one before it (WebView2.idl). `view2 absent` plays a
// runtime older than ICoreWebView2_2, `view11 absent` one older than ICoreWebView2_11.
bool view_offers(REFIID wanted)
{
    if (script().answers["view2"] == "absent") return false;
    if (IsEqualIID(wanted, IID_ICoreWebView2_2)) return true;
    if (script().answers["view11"] == "absent") return false;
    for (const IID* newer : {&IID_ICoreWebView2_3, &IID_ICoreWebView2_4, &IID_ICoreWebView2_5,
                             &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
                             &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11}) {
        if (IsEqualIID(wanted, *newer)) return true;
    }
    return false;
}

HRESULT STDMETHODCALLTYPE view_query(ICoreWebView2_2* self, REFIID wanted, void** out)
{
    if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, IID_ICoreWebView2) || view_offers(wanted)) {
        *out = self;
        ++self_of<View>(self).references;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

constexpr char view_name[] = "ICoreWebView2_2";
#define KESTROVA_EVENT(Name, Handler)                                                \
    t.add_##Name = [](ICoreWebView2_2*, Handler* h, EventRegistrationToken* token) { \
        return add_handler(#Name, reinterpret_cast<IUnknown*>(h), token);            \
    };                                                                               \
    t.remove_##Name = [](ICoreWebView2_2*, EventRegistrationToken token) {           \
        return remove_handler(#Name, token);                                         \
    };

const ICoreWebView2_2Vtbl view_table = [] {
    auto t = new_table<ICoreWebView2_2Vtbl, ICoreWebView2_2, &IID_ICoreWebView2_2, view_name>();
    t.QueryInterface = view_query;
    t.get_Settings = [](ICoreWebView2_2* self, ICoreWebView2Settings** out) {
        record("get_Settings");
        Settings& settings = self_of<View>(self).settings;
        ++settings.references;
        *out = reinterpret_cast<ICoreWebView2Settings*>(&settings);
        return S_OK;
    };
    t.get_Source = [](ICoreWebView2_2* self, LPWSTR* out) {
        return com_string(self_of<View>(self).source, out);
    };
    t.Navigate = navigate;
    t.AddScriptToExecuteOnDocumentCreated = add_script;
    t.Reload = [](ICoreWebView2_2* self) {
        record("Reload");
        if (refused_when_closed("Reload")) return closed_failure;
        // A reload is a whole navigation of the document shown before, from NavigationStarting.
        start_navigation(self_of<View>(self).source);
        return S_OK;
    };
    t.PostWebMessageAsString = [](ICoreWebView2_2*, LPCWSTR text) {
        record("PostWebMessageAsString " + escaped(utf8(text)));
        if (refused_when_closed("PostWebMessageAsString")) return closed_failure;
        return S_OK;
    };
    t.PostWebMessageAsJson = [](ICoreWebView2_2*, LPCWSTR text) {
        record("PostWebMessageAsJson " + escaped(utf8(text)));
        return S_OK;
    };
    t.AddWebResourceRequestedFilter = [](ICoreWebView2_2* self, const LPCWSTR uri,
                                         const COREWEBVIEW2_WEB_RESOURCE_CONTEXT c) {
        record("AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(static_cast<int>(c)));
        self_of<View>(self).filters.push_back(utf8(uri));
        return S_OK;
    };
    KESTROVA_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    KESTROVA_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    KESTROVA_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    KESTROVA_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    KESTROVA_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    KESTROVA_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    KESTROVA_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    KESTROVA_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
    KESTROVA_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
    return t;
}();
#undef KESTROVA_EVENT

// ICoreWebView2_11: ICoreWebView2_2's slots first, as in every derived COM interface; of those the
// interfaces _3 to _11 add, only ContextMenuRequested is used, and every other slot records an
// unexpected call and answers E_NOTIMPL.
constexpr char view11_name[] = "ICoreWebView2_11";
const ICoreWebView2_11Vtbl view11_table = [] {
    auto t = new_table<ICoreWebView2_11Vtbl, ICoreWebView2_11, &IID_ICoreWebView2_11, view11_name>();
    static_assert(sizeof view_table <= sizeof t);
    std::memcpy(static_cast<void*>(&t), &view_table, sizeof view_table);
    t.add_ContextMenuRequested = [](ICoreWebView2_11*, ICoreWebView2ContextMenuRequestedEventHandler* h,
                                    EventRegistrationToken* token) {
        return add_handler("ContextMenuRequested", reinterpret_cast<IUnknown*>(h), token);
    };
    t.remove_ContextMenuRequested = [](ICoreWebView2_11*, EventRegistrationToken token) {
        return remove_handler("ContextMenuRequested", token);
    };
    return t;
}();

// --- the controller ------------------------------------------------------------------------------

struct Controller {
    const void* table;
    ULONG references = 1;
    BOOL external_drop = TRUE;  // "The default value is TRUE" (WebView2.idl, AllowExternalDrop)
};

void browser_process_exited();

void close_view(const char* why)
{
    record(std::string("controller closed: ") + why);
    record_time("controller closed");
    if (the_view != nullptr) the_view->closed = true;
    // A closed controller raises no more events; the environment's own still come.
    std::erase_if(registrations,
                  [](const auto& entry) { return entry.second.event != "BrowserProcessExited"; });
    if (view_window != nullptr) DestroyWindow(view_window);
    view_window = nullptr;
    // Its only view closed, the browser process ends, and the environment says so once it has
    // released the data folder (WebView2.idl, add_BrowserProcessExited: "when all associated
    // WebViews are closed, after all resources have been released (including the user data folder)").
    // A process's end takes a while, not one turn of the loop: `browser-exit after <ms>` sets it
    // (200 ms when unset); `browser-exit never` plays one that outlives the run, its folder in use
    // and its event never raised.
    const std::string& exit = script().answers["browser-exit"];
    if (exit == "never") return;
    after(exit.starts_with("after ") ? static_cast<unsigned>(std::stoul(exit.substr(6))) : 200u,
          browser_process_exited);
}

// The controller's creation, while it has not completed: its handler.
ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* controller_pending = nullptr;

// "The creation will fail with E_ABORT if parentWindow is destroyed before the creation is
// finished. If this is caused by a call to DestroyWindow, the creation completed handler will be
// invoked before DestroyWindow returns" (WebView2.idl, CreateCoreWebView2Controller): the child
// window goes with its parent, and its WM_DESTROY is inside the parent's DestroyWindow.
LRESULT CALLBACK view_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DESTROY && controller_pending != nullptr) {
        auto* handler = std::exchange(controller_pending, nullptr);
        record("CreateCoreWebView2Controller completed " + hresult_text(E_ABORT) + " inside DestroyWindow");
        view_window = nullptr;
        call_handler("CreateCoreWebView2Controller completion",
                     [&] { return handler->lpVtbl->Invoke(handler, E_ABORT, nullptr); });
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The controller's child window, made under the parent "before this function returns"
// (WebView2.idl, CreateCoreWebView2Controller), so that activation, focus and clipping behave as
// with the runtime's own window. MoveFocus gives it the keyboard focus.
HWND make_view_window(HWND parent)
{
    WNDCLASSW type{};
    type.lpfnWndProc = view_window_proc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"KestrovaStandInView";
    RegisterClassW(&type);
    return CreateWindowExW(0, type.lpszClassName, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                           nullptr, type.hInstance, nullptr);
}

constexpr char controller_name[] = "ICoreWebView2Controller";
const ICoreWebView2ControllerVtbl controller_table = [] {
    auto t = new_table<ICoreWebView2ControllerVtbl, ICoreWebView2Controller, &IID_ICoreWebView2Controller,
                       controller_name>();
    t.put_IsVisible = [](ICoreWebView2Controller*, BOOL visible) {
        record(std::string("Controller.put_IsVisible ") + (visible ? "1" : "0"));
        if (refused_when_closed("Controller.put_IsVisible")) return closed_failure;
        ShowWindow(view_window, visible ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    };
    t.put_Bounds = [](ICoreWebView2Controller*, RECT bounds) {
        RECT client{};
        GetClientRect(parent_window, &client);
        record("Controller.put_Bounds " + rect_text(bounds) + " client " + rect_text(client));
        if (refused_when_closed("Controller.put_Bounds")) return closed_failure;
        SetWindowPos(view_window, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                     bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return S_OK;
    };
    t.MoveFocus = [](ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
        record("Controller.MoveFocus " + std::to_string(static_cast<int>(reason)));
        if (refused_when_closed("Controller.MoveFocus")) return closed_failure;
        SetFocus(view_window);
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
        if (refused_when_closed("Controller.NotifyParentWindowPositionChanged")) return closed_failure;
        return S_OK;
    };
    t.Close = [](ICoreWebView2Controller*) {
        record("Controller.Close");
        if (the_view != nullptr && !the_view->closed) {
            close_view("Close");
            // The controller gives up its own reference to the view: what the shell still holds is
            // all that keeps the view (IUnknown's rules; the stand-in frees nothing, and counts).
            if (the_view->references > 0) --the_view->references;
        }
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

// The runtime's controller implements the later controller interfaces too (ICoreWebView2Controller4,
// with AllowExternalDrop); `controller4 absent` plays a runtime older than it.
HRESULT STDMETHODCALLTYPE controller_query(ICoreWebView2Controller4* self, REFIID wanted, void** out)
{
    const bool newer = IsEqualIID(wanted, IID_ICoreWebView2Controller2) ||
                       IsEqualIID(wanted, IID_ICoreWebView2Controller3) ||
                       IsEqualIID(wanted, IID_ICoreWebView2Controller4);
    if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, IID_ICoreWebView2Controller) ||
        (newer && script().answers["controller4"] != "absent")) {
        *out = self;
        ++self_of<Controller>(self).references;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

constexpr char controller4_name[] = "ICoreWebView2Controller4";
const ICoreWebView2Controller4Vtbl controller4_table = [] {
    auto t = new_table<ICoreWebView2Controller4Vtbl, ICoreWebView2Controller4, &IID_ICoreWebView2Controller4,
                       controller4_name>();
    // The base interface's slots come first, as in every derived COM interface.
    static_assert(sizeof controller_table <= sizeof t);
    std::memcpy(static_cast<void*>(&t), &controller_table, sizeof controller_table);
    t.QueryInterface = controller_query;
    t.put_AllowExternalDrop = [](ICoreWebView2Controller4* self, BOOL allow) {
        record(std::string("Controller.put_AllowExternalDrop ") + (allow ? "1" : "0"));
        self_of<Controller>(self).external_drop = allow;
        return S_OK;
    };
    t.get_AllowExternalDrop = [](ICoreWebView2Controller4* self, BOOL* allow) {
        *allow = self_of<Controller>(self).external_drop;
        return S_OK;
    };
    return t;
}();

// --- the environment -------------------------------------------------------------------------------

struct Environment {
    const ICoreWebView2Environment5Vtbl* table;
    ULONG references = 1;
};
Environment* the_environment = nullptr;

// The browser process keeps files open in its user data folder while it runs; here one file, open
// without FILE_SHARE_DELETE from the environment's creation until the process has exited, so that
// the folder cannot be removed before then.
HANDLE data_folder_in_use = INVALID_HANDLE_VALUE;

constexpr char exited_name[] = "ICoreWebView2BrowserProcessExitedEventArgs";
struct ExitedArgs {
    const ICoreWebView2BrowserProcessExitedEventArgsVtbl* table;
    ULONG references = 1;
};
const ICoreWebView2BrowserProcessExitedEventArgsVtbl exited_table = [] {
    auto t =
        new_table<ICoreWebView2BrowserProcessExitedEventArgsVtbl, ICoreWebView2BrowserProcessExitedEventArgs,
                  &IID_ICoreWebView2BrowserProcessExitedEventArgs, exited_name>();
    t.get_BrowserProcessExitKind = [](ICoreWebView2BrowserProcessExitedEventArgs*,
                                      COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* out) {
        *out = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL;
        return S_OK;
    };
    t.get_BrowserProcessId = [](ICoreWebView2BrowserProcessExitedEventArgs*, UINT32* out) {
        *out = 4242;
        return S_OK;
    };
    return t;
}();

void browser_process_exited()
{
    static bool exited = false;
    if (std::exchange(exited, true)) return;
    if (data_folder_in_use != INVALID_HANDLE_VALUE) CloseHandle(data_folder_in_use);
    data_folder_in_use = INVALID_HANDLE_VALUE;
    record("browser process exited, data folder released");
    // The event goes to the environments the app still holds: Microsoft's WebView2APISample
    // (AppWindow.cpp) keeps a reference to its environment until BrowserProcessExited, which is
    // not raised once every reference is released.
    if (the_environment == nullptr || the_environment->references == 0) {
        record("BrowserProcessExited not raised: the environment was released");
        return;
    }
    record_time("BrowserProcessExited");
    record("event BrowserProcessExited");
    auto* args = new ExitedArgs{&exited_table, 1};
    fire<ICoreWebView2BrowserProcessExitedEventHandler>(
        "BrowserProcessExited", reinterpret_cast<ICoreWebView2Environment*>(the_environment),
        reinterpret_cast<ICoreWebView2BrowserProcessExitedEventArgs*>(args));
}

// The runtime's environment implements the later environment interfaces (ICoreWebView2Environment5,
// with BrowserProcessExited).
HRESULT STDMETHODCALLTYPE environment_query(ICoreWebView2Environment5* self, REFIID wanted, void** out)
{
    if (IsEqualIID(wanted, IID_IUnknown) || IsEqualIID(wanted, IID_ICoreWebView2Environment) ||
        IsEqualIID(wanted, IID_ICoreWebView2Environment2) ||
        IsEqualIID(wanted, IID_ICoreWebView2Environment3) ||
        IsEqualIID(wanted, IID_ICoreWebView2Environment4) ||
        IsEqualIID(wanted, IID_ICoreWebView2Environment5)) {
        *out = self;
        ++self_of<Environment>(self).references;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

constexpr char environment_name[] = "ICoreWebView2Environment5";
const ICoreWebView2Environment5Vtbl environment_table = [] {
    auto t = new_table<ICoreWebView2Environment5Vtbl, ICoreWebView2Environment5,
                       &IID_ICoreWebView2Environment5, environment_name>();
    t.QueryInterface = environment_query;
    t.add_BrowserProcessExited = [](ICoreWebView2Environment5*,
                                    ICoreWebView2BrowserProcessExitedEventHandler* h,
                                    EventRegistrationToken* token) {
        return add_handler("BrowserProcessExited", reinterpret_cast<IUnknown*>(h), token);
    };
    t.remove_BrowserProcessExited = [](ICoreWebView2Environment5*, EventRegistrationToken token) {
        return remove_handler("BrowserProcessExited", token);
    };
    t.CreateCoreWebView2Controller = [](ICoreWebView2Environment5*, HWND parent,
                                        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
        record("CreateCoreWebView2Controller parent " + std::string(parent != nullptr ? "window" : "none"));
        const HRESULT refused = scripted_failure("controller", "sync");
        if (FAILED(refused)) return refused;
        parent_window = parent;
        record(std::string("parent clip-children ") +
               ((GetWindowLongW(parent, GWL_STYLE) & WS_CLIPCHILDREN) != 0 ? "1" : "0"));
        view_window = make_view_window(parent);
        IUnknown_AddRef(reinterpret_cast<IUnknown*>(handler));
        controller_pending = handler;
        if (script().answers["controller"] == "close-first") {
            // The user closes the window while the controller is being created.
            PostMessageW(parent, WM_CLOSE, 0, 0);
        }
        later([handler] {
            if (controller_pending != handler) return;  // completed already, as its parent went
            controller_pending = nullptr;
            const HRESULT failed = scripted_failure("controller", "late");
            record("CreateCoreWebView2Controller completed " + hresult_text(failed));
            ICoreWebView2Controller* made = nullptr;
            if (FAILED(failed)) {
                DestroyWindow(view_window);
                view_window = nullptr;
            } else {
                the_view = new View;
                the_view->table = &view11_table;
                made = reinterpret_cast<ICoreWebView2Controller*>(new Controller{&controller4_table});
            }
            call_handler("CreateCoreWebView2Controller completion",
                         [&] { return handler->lpVtbl->Invoke(handler, failed, made); });
        });
        return S_OK;
    };
    t.CreateWebResourceResponse = [](ICoreWebView2Environment5*, IStream* content, int status, LPCWSTR reason,
                                     LPCWSTR headers, ICoreWebView2WebResourceResponse** out) {
        auto* response = new Response{&response_table, 1, content, status, utf8(reason), utf8(headers)};
        if (content != nullptr) content->lpVtbl->AddRef(content);
        *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
        return S_OK;
    };
    t.get_BrowserVersionString = [](ICoreWebView2Environment5*, LPWSTR* out) {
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

// The shell's own dialogs (and any the system shows for it), logged as they are activated, so that
// the log says where in the order of events they came.
LRESULT CALLBACK on_window_event(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_ACTIVATE) {
        const auto window = reinterpret_cast<HWND>(wparam);
        wchar_t type[16] = {};
        wchar_t title[128] = {};
        GetClassNameW(window, type, 16);
        GetWindowTextW(window, title, 128);
        static std::vector<HWND> seen;
        if (std::wstring(type) == L"#32770" && std::wstring(title) != modal_dialog_title &&
            std::find(seen.begin(), seen.end(), window) == seen.end()) {
            seen.push_back(window);
            record("dialog shown: " + utf8(title));
        }
    } else if (code == HCBT_DESTROYWND && reinterpret_cast<HWND>(wparam) == parent_window &&
               parent_window != nullptr) {
        record("window destroyed");
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    record(std::string("CreateCoreWebView2EnvironmentWithOptions window-shown ") +
           (window_shown() ? "1" : "0"));
    SetWindowsHookExW(WH_CBT, on_window_event, nullptr, GetCurrentThreadId());
    record("browser-folder " + utf8(browser_folder));
    record("data-folder " + utf8(data_folder));
    const DWORD folder_attributes =
        data_folder != nullptr ? GetFileAttributesW(data_folder) : INVALID_FILE_ATTRIBUTES;
    record(std::string("data-folder-made ") +
           (folder_attributes != INVALID_FILE_ATTRIBUTES && (folder_attributes & FILE_ATTRIBUTE_DIRECTORY)
                ? "1"
                : "0"));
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
    const std::wstring folder = data_folder != nullptr ? data_folder : L"";
    later([handler, folder] {
        const HRESULT failed = scripted_failure("environment", "late");
        record("CreateCoreWebView2EnvironmentWithOptions completed " + hresult_text(failed));
        if (SUCCEEDED(failed)) {
            the_environment = new Environment{&environment_table};
            data_folder_in_use = CreateFileW((folder + L"\\lockfile").c_str(), GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        ICoreWebView2Environment* made =
            SUCCEEDED(failed) ? reinterpret_cast<ICoreWebView2Environment*>(the_environment) : nullptr;
        call_handler("CreateCoreWebView2EnvironmentWithOptions completion",
                     [&] { return handler->lpVtbl->Invoke(handler, failed, made); });
        // The completion's argument is the caller's for the call only: what the shell keeps, it
        // has added a reference for (IUnknown's rules for an [in] interface pointer).
        if (the_environment != nullptr && the_environment->references > 0) --the_environment->references;
    });
    return S_OK;
}
