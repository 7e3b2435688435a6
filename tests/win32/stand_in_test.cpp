// The real kestrova.exe against the stand-in engine (stand_in/webview2_stand_in.cpp): each case
// copies the unchanged executable and the stand-in's WebView2Loader.dll into a folder of its own,
// writes the stand-in's script there, runs the program under Wine and reads back what the stand-in
// recorded, the exit status, the diagnostic and any dialog. The stand-in follows the runtime's
// documented behaviour (each behaviour cites its source there); these cases show how the shell
// uses it, not how the runtime behaves.
//
//   kestrova_stand_in_test <kestrova.exe> <WebView2Loader.dll of the stand-in> <cases folder>
//
// Script lines (one per line; the first word says what):
//   environment sync|late <hresult>   creating the environment fails, at once or in its completion
//   environment close-first           the window is closed before the environment's completion
//   controller sync|late <hresult>    the same for the controller
//   controller close-first            the window is closed while the controller is being created
//   controller4 absent                the runtime is older than ICoreWebView2Controller4
//   view2 absent                      the runtime is older than ICoreWebView2_2
//   view11 absent                     the runtime is older than ICoreWebView2_11 (no ContextMenuRequested)
//   browser-exit after <ms>|never     the browser process ends this long after its view closed
//                                     (200 ms when unset), or outlives the run
//   failed-args base                  ProcessFailed's arguments lack ICoreWebView2ProcessFailedEventArgs2
//   error-page late                   a page-process exit's error page lands two turns after the handler
//   remote <url> stalls|answers       the document's head asks another host for a file
//   document stalls                   the first navigation never completes (its page process hangs)
//   document unanswered               the shell's answer for its document is dropped
// and, played in order once the first navigation has completed (or stalled), each on a later turn:
//   load (waits for the navigation in flight) | landed (waits for a navigation that succeeds)
//   request <url>
//   message <source> <right|wrong|none> <text after the proof> | json-message <source> <json>
//   navigate <uri> | frame-navigate <uri> | new-window <uri>
//   process-failed <kind> [<reason> <exit code> <description>] | move-focus-requested <reason>
//   context-menu <name>[,<name>...]   the user asks for the runtime's menu of these items, by
//                                     their runtime names (`separator` for a separator); the
//                                     stand-in records what would be shown: "context menu shown
//                                     <names>", or "context menu none"
//   resize <w> <h> | minimize | restore | dpi <dpi> | move <x> <y> | moving | activate
//   modal move|menu|dialog (the lines after it play inside that modal loop) | end-modal
//   close message|box|menu|alt-f4 | wait <ms>

#include <windows.h>
// after windows.h
#include <shlobj.h>
//
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/assets.hpp"
#include "core/bridge_protocol.hpp"
#include "core/engine_folders.hpp"
#include "core/engine_watch.hpp"
#include "core/remote_waits.hpp"
#include "core/scripts.hpp"
#include "shipped_context.hpp"
#include "stand_in/log_lines.hpp"
#include "window_session.hpp"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path exe_path;
fs::path stand_in_path;
fs::path cases_folder;

constexpr std::string_view origin = "http://kestrova.localhost";
constexpr std::string_view guide = "https://www.kestrova.com/silver-ira-guide/";

using stand_in::escaped;
using stand_in::unescaped;
using window_test::Program;
using window_test::recorded_starts;
using window_test::text_of;
using window_test::wait_for;
using window_test::windows_path;

struct Outcome {
    std::optional<DWORD> status;
    std::optional<ULONGLONG> ended;    // when the program ended, on the system clock (100 ns units)
    std::string unfinished;            // why it did not end: it did not start, or its deadline came first
    std::string diagnostic;            // standard error, its line ends as written (CR LF)
    std::vector<std::string> log;      // what the stand-in recorded
    std::vector<std::string> dialogs;  // the text of each dialog shown, before it was dismissed

    // The index of the first line from `from` on that starts with `prefix`, or -1.
    int find(std::string_view prefix, int from = 0) const
    {
        for (int i = std::max(from, 0); i < static_cast<int>(log.size()); ++i) {
            if (log[static_cast<std::size_t>(i)].starts_with(prefix)) return i;
        }
        return -1;
    }
    // The index of the first line starting with `prefix` in [from, to), or -1: a search bounded by
    // the next action, so that a later line cannot answer for an earlier one.
    int find_before(std::string_view prefix, int from, int to) const
    {
        const int at = find(prefix, from);
        return at >= 0 && at < to ? at : -1;
    }
    // Whether the lines starting with these prefixes come in this order from `from` on; where they
    // do, `from` is left after the last.
    bool in_order(const std::vector<std::string>& prefixes, int& from) const
    {
        int at = from;
        for (const std::string& prefix : prefixes) {
            at = find(prefix, at);
            if (at < 0) return false;
            ++at;
        }
        from = at;
        return true;
    }
    int count(std::string_view prefix) const
    {
        return static_cast<int>(std::count_if(log.begin(), log.end(),
                                              [&](const std::string& l) { return l.starts_with(prefix); }));
    }
    std::vector<std::string> lines(std::string_view prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : log) {
            if (l.starts_with(prefix)) out.push_back(l.substr(prefix.size()));
        }
        return out;
    }
    // The standard error stream with plain line feeds.
    std::string stderr_lines() const
    {
        std::string out = diagnostic;
        std::erase(out, '\r');
        return out;
    }
    // What the contract rules out: calls the stand-in does not offer, and modal loops or window
    // destruction inside a handler.
    std::vector<std::string> faults() const { return lines("! "); }
    // Milliseconds from the stand-in's `time <what>` line to the program's end, if both are known.
    std::optional<double> ms_to_end(std::string_view what) const
    {
        const auto times = lines("time " + std::string(what) + " ");
        if (times.size() != 1 || !ended) return std::nullopt;
        return (static_cast<double>(*ended) - std::stod(times[0])) / 10'000.0;
    }
    std::string all() const
    {
        std::string out;
        for (const std::string& l : log) out += l.substr(0, 300) + "\n";
        return out + "stderr: " + diagnostic + (unfinished.empty() ? "" : "\nnot ended: " + unfinished);
    }
};

// The text of a dialog: its own title, then its children's texts.
std::string dialog_text(HWND dialog)
{
    std::string text = text_of(dialog) + "\n";
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        text += text_of(child) + "\n";
    return text;
}

// The stand-in's own modal dialog (`modal dialog`) ends with the script's `end-modal`, not here.
constexpr wchar_t stand_in_dialog_title[] = L"Stand-in modal dialog";

// How long a whole case may take, from the program's start to its end: every script ends by closing
// the window or by a failure, within a few seconds on a loaded machine.
constexpr auto case_deadline = 30s;

Outcome run_case(const std::string& name, const std::string& script, bool with_loader = true)
{
    Outcome run;
    const fs::path folder = cases_folder / name;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    fs::copy_file(exe_path, folder / "kestrova.exe");
    if (with_loader) fs::copy_file(stand_in_path, folder / "WebView2Loader.dll");
    std::ofstream(folder / "stand_in.script", std::ios::binary) << script;

    Program program(folder / "kestrova.exe", folder);
    if (!program.started()) {
        run.unfinished = "kestrova.exe did not start: " + program.start_error();
        return run;
    }
    // Dialogs are read and dismissed with OK as they come, until the process ends.
    const auto deadline = std::chrono::steady_clock::now() + case_deadline;
    while (!program.exit_status(100ms)) {
        if (std::chrono::steady_clock::now() > deadline) {
            run.unfinished =
                "kestrova.exe had not ended " + std::to_string(case_deadline.count()) + " s after its start";
            program.terminate(999);
            break;
        }
        for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w != nullptr;
             w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner != program.id() || !IsWindowVisible(w)) continue;
            wchar_t title[64] = {};
            GetWindowTextW(w, title, 64);
            if (std::wstring(title) == stand_in_dialog_title) continue;
            // Read once its OK button is there, and dismissed with it; the loop goes on once the
            // dialog is gone, so that no dialog is read twice.
            HWND ok = nullptr;
            wait_for([&] { return (ok = FindWindowExW(w, nullptr, L"Button", L"OK")) != nullptr; }, 10s);
            run.dialogs.push_back(dialog_text(w));
            if (ok != nullptr) SendMessageW(ok, BM_CLICK, 0, 0);
            wait_for([w] { return !IsWindow(w) || !IsWindowVisible(w); }, 10s);
            break;
        }
    }
    if (const auto status = program.exit_status(0ms); status && *status != 999) run.status = status;
    run.ended = program.end_time();
    run.diagnostic = program.standard_error();

    std::ifstream log(folder / "stand_in.log", std::ios::binary);
    for (std::string line; std::getline(log, line);) run.log.push_back(line);
    if (!run.unfinished.empty()) {
        const auto played = std::find_if(run.log.rbegin(), run.log.rend(),
                                         [](const std::string& l) { return l.starts_with("> "); });
        run.unfinished += played == run.log.rend() ? "; no line of the script was played"
                                                   : "; the script's last line played: " + *played;
    }
    return run;
}

std::string local_app_data()
{
    PWSTR folder = nullptr;
    SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    const std::wstring text(folder);
    CoTaskMemFree(folder);
    return {text.begin(), text.end()};
}

bool has_dialog(const Outcome& run, std::string_view text)
{
    return std::any_of(run.dialogs.begin(), run.dialogs.end(),
                       [&](const std::string& d) { return d.find(text) != std::string::npos; });
}

// --- start-up ------------------------------------------------------------------------------------

TEST(StandIn, StartUp)
{
    const Outcome run = run_case("start_up", "load\nresize 1000 700\ndpi 144\nclose message\n");
    ASSERT_EQ(run.status, 0u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    EXPECT_EQ(run.diagnostic, "");

    // The window is on screen before the environment is asked for.
    EXPECT_EQ(run.log.at(0), "CreateCoreWebView2EnvironmentWithOptions window-shown 1");
    const auto& identity = shipped_context().settings.identity;
    EXPECT_EQ(run.lines("data-folder "),
              std::vector<std::string>{local_app_data() + "\\" + std::string(identity.identifier)});
    EXPECT_EQ(run.lines("arguments "),
              std::vector<std::string>{"--disable-features=msWebOOUI,msPdfOOUI,"
                                       "msSmartScreenProtection "
                                       "--autoplay-policy=no-user-gesture-required"});

    for (const char* setting :
         {"Settings.put_IsScriptEnabled 1", "Settings.put_IsWebMessageEnabled 1",
          "Settings.put_AreDevToolsEnabled 0", "Settings.put_IsZoomControlEnabled 0",
          "Settings.put_IsStatusBarEnabled 0", "Settings.put_AreHostObjectsAllowed 0"}) {
        EXPECT_EQ(run.count(setting), 1) << setting;
    }

    // Both scripts, the bridge with this launch's proof and then the link hook; the document only
    // once both have completed.
    const auto scripts = run.lines("AddScriptToExecuteOnDocumentCreated ");
    ASSERT_GE(scripts.size(), 2u) << run.all();
    const std::string bridge = unescaped(scripts[0].substr(2));
    // The bridge script is the core's, holding a proof of 64 hex digits: this launch's.
    std::string proof;
    for (std::size_t i = 0; i + 64 <= bridge.size() && proof.empty(); ++i) {
        const std::string candidate = bridge.substr(i, 64);
        if (candidate.find_first_not_of("0123456789abcdef") == std::string::npos) proof = candidate;
    }
    ASSERT_EQ(proof.size(), 64u) << bridge.substr(0, 300);
    EXPECT_EQ(bridge, channel_bridge_script("webview", proof));
    EXPECT_EQ(unescaped(scripts[1].substr(2)), std::string(shipped_context().hook_scripts[0]));
    const int navigate = run.find("Navigate ");
    ASSERT_GE(navigate, 0) << run.all();
    EXPECT_EQ(run.log[static_cast<std::size_t>(navigate)], "Navigate " + document_url(origin, "index.html"));
    for (const char* completed : {"AddScriptToExecuteOnDocumentCreated completed 1",
                                  "AddScriptToExecuteOnDocumentCreated completed 2"}) {
        EXPECT_GE(run.find_before(completed, 0, navigate), 0) << completed << "\n" << run.all();
    }

    // Bounds: the client area, then after a resize and after a change of scale.
    const auto bounds = run.lines("Controller.put_Bounds ");
    ASSERT_GE(bounds.size(), 3u) << run.all();
    for (const std::string& b : bounds) {
        const auto client = b.find(" client ");
        EXPECT_EQ(b.substr(0, client), b.substr(client + 8)) << b;
    }
    EXPECT_NE(bounds.front(), bounds.back());
    const int dpi = run.find("> dpi");
    ASSERT_GE(dpi, 0) << run.all();
    EXPECT_GE(run.find_before("Controller.put_Bounds", dpi, run.find("> close")), 0) << run.all();
    EXPECT_GE(run.find("Controller.Close"), 0);
    // The view's child window is clipped out of the window's own painting.
    EXPECT_EQ(run.lines("parent clip-children "), std::vector<std::string>{"1"}) << run.all();
}

// Content dragged in from other programs is refused where the runtime can (ICoreWebView2Controller4);
// an older runtime starts all the same.
TEST(StandIn, DropsFromOtherProgramsAreRefusedWhereTheRuntimeCan)
{
    const Outcome run = run_case("drops", "load\nclose message\n");
    ASSERT_EQ(run.status, 0u) << run.all();
    EXPECT_EQ(run.lines("Controller.put_AllowExternalDrop "), std::vector<std::string>{"0"}) << run.all();
    EXPECT_LT(run.find("Controller.put_AllowExternalDrop"), run.find("Navigate ")) << run.all();

    const Outcome older = run_case("drops_older_runtime", "controller4 absent\nload\nclose message\n");
    ASSERT_EQ(older.status, 0u) << older.all();
    EXPECT_EQ(older.faults(), std::vector<std::string>{}) << older.all();
    EXPECT_EQ(older.count("Controller.put_AllowExternalDrop"), 0) << older.all();
    EXPECT_GE(older.find("event NavigationCompleted 1"), 0) << older.all();
}

// The documented order of events, as the stand-in raises them, seen from the shell's side: a start,
// a navigation the shell cancels, a page process that ends (error page, then the shell's Reload and
// a whole new navigation), and the browser process ending (the controller closed, the shell giving
// up).
TEST(StandIn, DocumentedEventOrder)
{
    const std::string document = document_url(origin, "index.html");
    const std::string first = document + "?first";
    const std::string second = document + "?second";
    const Outcome run = run_case("event_order", "load\nnavigate https://example.com/\nload\nnavigate " +
                                                    first + "\nnavigate " + second +
                                                    "\nload\nprocess-failed 1\nload\n"
                                                    "process-failed 0\nwait 4000\n");
    ASSERT_EQ(run.status, 101u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    const auto loading = [](const std::string& uri) {
        return std::vector<std::string>{
            "event NavigationStarting " + uri,
            "Cancel 0",
            "event WebResourceRequested " + uri + " document",
            "WebResourceRequested.put_Response",
            "event SourceChanged",
            "event ContentLoading",
            "event HistoryChanged",
            "event DOMContentLoaded",
            "event NavigationCompleted 1 UNKNOWN",
        };
    };
    const std::vector<std::string> loaded = loading(document);
    int at = run.find("Navigate " + document);
    ASSERT_GE(at, 0) << run.all();
    EXPECT_TRUE(run.in_order(loaded, at)) << "start\n" << run.all();
    at = run.find("> navigate");
    EXPECT_TRUE(run.in_order({"event NavigationStarting https://example.com/", "Cancel 1",
                              "event NavigationCompleted 0 OPERATION_CANCELED"},
                             at))
        << "cancelled\n"
        << run.all();
    // A navigation that replaces one in flight starts first; the one it replaced then completes as
    // cancelled, and the new one loads.
    at = run.find("> navigate " + first);
    const int replacing = run.find("event NavigationStarting " + second);
    EXPECT_TRUE(
        run.in_order({"event NavigationStarting " + first, "Cancel 0", "> navigate " + second,
                      "event NavigationStarting " + second, "Cancel 0",
                      "event NavigationCompleted 0 OPERATION_CANCELED", "event NavigationCompleted 1"},
                     at))
        << "replaced\n"
        << run.all();
    EXPECT_EQ(run.find_before("event NavigationCompleted", run.find("> navigate " + first), replacing), -1)
        << run.all();
    at = run.find("> process-failed 1");
    EXPECT_TRUE(run.in_order({"event ProcessFailed 1", "error page shown", "Reload"}, at)) << run.all();
    // The reload is of the document shown last.
    EXPECT_TRUE(run.in_order(loading(second), at)) << "reloaded\n" << run.all();
    // One reload, and it is the last navigation before the browser process ends.
    EXPECT_EQ(run.count("Reload"), 1) << run.all();
    at = run.find("> process-failed 0");
    EXPECT_TRUE(run.in_order({"event ProcessFailed 0", "controller closed: the browser process exited"}, at))
        << run.all();
    // No event of the view after the controller closed; the environment's own still comes.
    for (int later = run.find("event ", at); later >= 0; later = run.find("event ", later + 1))
        EXPECT_EQ(run.log[static_cast<std::size_t>(later)], "event BrowserProcessExited") << run.all();
    EXPECT_TRUE(has_dialog(run, webview2_stopped)) << run.all();
    EXPECT_TRUE(run.diagnostic.starts_with("kestrova: " + std::string(running_failed) +
                                           ": the WebView2 browser process ended"))
        << run.diagnostic;
}

// Only a navigation that succeeded counts as loaded: a first one that failed (here the document's
// request went unanswered) leaves a later failure a start-up failure, with its headline.
TEST(StandIn, AFailedFirstNavigationIsNotALoad)
{
    const Outcome run =
        run_case("first_navigation_failed", "document unanswered\nload\nprocess-failed 0\nwait 4000\n");
    ASSERT_EQ(run.status, 101u) << run.all();
    EXPECT_GE(run.find("event NavigationCompleted 0 CANNOT_CONNECT"), 0) << run.all();
    EXPECT_EQ(run.dialogs.size(), 0u) << run.all();
    EXPECT_TRUE(run.diagnostic.starts_with("kestrova: " + std::string(setup_failed) + ": "))
        << run.diagnostic;
}

// --- engine failures ---------------------------------------------------------------------------

TEST(StandIn, EngineFailures)
{
    struct Case {
        const char* name;
        const char* script;
        bool missing_dialog;
    };
    // The codes WebView2.idl documents for a failed creation (CreateCoreWebView2EnvironmentWithOptions,
    // CreateCoreWebView2Controller): only a runtime that is not there, or was uninstalled under the
    // running program, is the missing runtime; the others say so on the standard error stream.
    const Case cases[] = {
        {"env_sync_not_installed", "environment sync 0x80070002\n", true},
        {"env_late_not_installed", "environment late 0x80070002\n", true},
        {"env_sync_uninstalled", "environment sync 0x8007064e\n", true},  // ERROR_PRODUCT_UNINSTALLED
        {"env_late_uninstalled", "environment late 0x8007064e\n", true},
        {"controller_late_uninstalled", "controller late 0x8007064e\n", true},
        {"env_late_other_options", "environment late 0x8007139f\n", false},  // ERROR_INVALID_STATE
        {"controller_late_other_options", "controller late 0x8007139f\n", false},
        {"env_late_access_denied", "environment late 0x80070005\n", false},  // E_ACCESSDENIED
        {"env_late_disk_full", "environment late 0x80070070\n", false},      // ERROR_DISK_FULL
        {"controller_late_disk_full", "controller late 0x80070070\n", false},
        {"env_sync_other", "environment sync 0x80004005\n", false},
        {"env_late_other", "environment late 0x80004005\n", false},
        {"controller_sync", "controller sync 0x80004005\n", false},
        {"controller_late", "controller late 0x8007000e\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = run_case(c.name, c.script);
        EXPECT_EQ(run.status, 101u) << run.all();
        EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
        EXPECT_EQ(run.dialogs.size(), c.missing_dialog ? 1u : 0u) << run.all();
        if (c.missing_dialog) {
            EXPECT_TRUE(has_dialog(run, "Could not find the WebView2 Runtime.")) << run.all();
            EXPECT_TRUE(has_dialog(run, std::string(other_account_hint)));
        }
        EXPECT_TRUE(run.diagnostic.starts_with("kestrova: setting up the application failed: "))
            << run.diagnostic;
        EXPECT_EQ(run.diagnostic.find('\n'), run.diagnostic.size() - 1) << run.diagnostic;
        EXPECT_EQ(run.count("Navigate"), 0);
        // No retry: one environment, and at most one controller asked for.
        EXPECT_EQ(run.count("CreateCoreWebView2EnvironmentWithOptions window-shown"), 1) << run.all();
        EXPECT_LE(run.count("CreateCoreWebView2Controller parent"), 1) << run.all();
    }
}

// WebView2Loader.dll is our own file, beside the executable: the one dialog of a missing runtime,
// and a diagnostic that names the missing file, so that reinstalling Kestrova is the evident cure.
TEST(StandIn, AMissingLoaderIsNamedBesideTheExecutable)
{
    const Outcome run = run_case("missing_loader", "", false);
    EXPECT_EQ(run.status, 101u) << run.all();
    ASSERT_EQ(run.dialogs.size(), 1u) << run.all();
    EXPECT_TRUE(has_dialog(run, "Could not find the WebView2 Runtime.")) << run.dialogs[0];
    const std::string loader = (cases_folder / "missing_loader" / "WebView2Loader.dll").string();
    EXPECT_TRUE(run.diagnostic.starts_with("kestrova: " + std::string(setup_failed) +
                                           ": the WebView2 loader " + loader +
                                           ", shipped beside the executable, could not be loaded: "))
        << run.diagnostic << "\nexpected the path " << loader;
    EXPECT_EQ(run.diagnostic.find('\n'), run.diagnostic.size() - 1) << run.diagnostic;
}

// --- serving -------------------------------------------------------------------------------------

std::string digest(const std::vector<std::uint8_t>& body)
{
    unsigned long long hash = 14695981039346656037ull;
    for (const std::uint8_t b : body) hash = (hash ^ b) * 1099511628211ull;
    char text[64];
    std::snprintf(text, sizeof text, "%zu:%016llx", body.size(), hash);
    return text;
}

TEST(StandIn, ServesEveryRequestOfTheOriginFromTheCore)
{
    const std::vector<std::string> ours = {
        "http://kestrova.localhost",
        "http://kestrova.localhost/",
        "http://kestrova.localhost/index.html?x=1#top",
        "http://kestrova.localhost/styles.css",
        "http://kestrova.localhost/styles.css/",
        "http://kestrova.localhost/script.js",
        "http://kestrova.localhost/STYLES.CSS",
        "http://kestrova.localhost/favicon.ico",
        "http://kestrova.localhost/missing.js",
        "http://kestrova.localhost/a/../styles.css",
        "http://kestrova.localhost/%73cript.js",
        "http://kestrova.localhost/sub\\script.js",
    };
    const std::vector<std::string> others = {
        "https://cdn.jsdelivr.net/npm/chart.js@4.4.1/dist/chart.umd.js",
        "http://kestrova.localhost.example.com/index.html",
    };
    std::string script = "load\n";
    for (const auto& url : ours) script += "request " + url + "\n";
    for (const auto& url : others) script += "request " + url + "\n";
    script += "close message\n";
    const Outcome run = run_case("serving", script);
    ASSERT_EQ(run.status, 0u) << run.all();
    const auto responses = run.lines("response ");
    ASSERT_EQ(responses.size(), ours.size() + others.size()) << run.all();
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const Response expected = resolve_request(shipped_context().assets, ours[i], origin);
        std::string headers;
        for (const Header& h : all_headers(expected)) headers += h.name + ": " + h.value + "\r\n";
        EXPECT_EQ(responses[i], std::to_string(expected.status) + (expected.status == 200 ? " OK " : " ") +
                                    escaped(headers) + " " + digest(expected.body))
            << ours[i];
    }
    for (std::size_t i = 0; i < others.size(); ++i)
        EXPECT_EQ(responses[ours.size() + i], "none") << others[i];
    // Our origin's requests, and (for the bound on waits for other hosts) every request.
    EXPECT_EQ(run.lines("AddWebResourceRequestedFilter "),
              (std::vector<std::string>{std::string(origin) + "/* 0", "* 0"}));
}

// --- the bridge ----------------------------------------------------------------------------------

TEST(StandIn, Bridge)
{
    const std::string page = document_url(origin, "index.html");
    const std::string roi =
        R"(1\n"calculate_roi"\njson\n{"input":{"initial_investment":10000,"silver_price":25,)"
        R"("investment_period":10,"annual_return":5.7,"inflation_rate":3,"management_fees":0.5}})";
    const std::string open = "2\\n\"plugin:shell|open\"\\njson\\n{\"path\":\"" + std::string(guide) + "\"}";
    struct Message {
        std::string source;
        std::string proof;  // right, wrong, none
        std::string text;   // escaped, as in the script
    };
    const std::vector<Message> messages = {
        {page, "right", roi},
        {"https://example.com/", "right", open},
        {"http://kestrova.localhost.example.com/", "right", open},
        {page, "wrong", open},
        {page, "none", open},
        {page, "right", "no fields"},
        {page, "right", open},  // the one that opens
    };
    std::string script = "load\n";
    for (const auto& m : messages) script += "message " + m.source + " " + m.proof + " " + m.text + "\n";
    script += "json-message " + page + " {\"not\":\"a string\"}\n";
    script += "json-message " + page + " 42\n";
    script += "wait 2000\nclose message\n";
    const auto opened_before = recorded_starts();
    const Outcome run = run_case("bridge", script);
    ASSERT_EQ(run.status, 0u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();

    // The core's answer to each text message, with this launch's proof; non-strings get none.
    const std::string bridge = unescaped(run.lines("AddScriptToExecuteOnDocumentCreated 1 ").at(0));
    std::string proof;
    for (std::size_t i = 0; i + 64 <= bridge.size() && proof.empty(); ++i) {
        const std::string run64 = bridge.substr(i, 64);
        if (run64.find_first_not_of("0123456789abcdef") == std::string::npos) proof = run64;
    }
    ASSERT_EQ(proof.size(), 64u);
    const BridgeEndpoint endpoint{.proof = proof, .origin = origin, .window_label = "main"};
    int opened = 0;
    const Opener opener = [&opened](std::string_view) -> Result<Done> {
        ++opened;
        return Done{};
    };
    const auto replies = run.lines("PostWebMessageAsString ");
    ASSERT_EQ(replies.size(), messages.size()) << run.all();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        const std::string sent = (m.proof == "right"   ? proof
                                  : m.proof == "wrong" ? std::string(64, 'f')
                                                       : "") +
                                 "\n" + unescaped(m.text);
        EXPECT_EQ(unescaped(replies[i]),
                  answer_message(endpoint, {.address = m.source, .top_frame = true}, sent, opener))
            << i;
    }
    EXPECT_EQ(opened, 1);
    // Each reply is posted after the handler returned: what a command does (ShellExecuteExW for
    // open, which may show its own UI) runs outside the engine's callback.
    for (int at = run.find("> message"); at >= 0; at = run.find("> message", at + 1)) {
        EXPECT_GT(run.find("PostWebMessageAsString", at),
                  run.find("handler returned: WebMessageReceived", at))
            << run.log[static_cast<std::size_t>(at)].substr(0, 200);
    }
    EXPECT_NE(unescaped(replies[0]).find("\"ok\":true"), std::string::npos) << replies[0];
    EXPECT_EQ(unescaped(replies.back()), "{\"id\":2,\"ok\":true,\"text\":\"null\"}");
    // The default handler got the guide page once, through ShellExecuteExW.
    if (std::getenv("KESTROVA_TEST_RECORDS") != nullptr) {
        auto opened = opened_before;
        opened.emplace_back(guide);
        EXPECT_EQ(recorded_starts(), opened);
    }
}

// A command may run a message loop of its own: `open` hands the address to ShellExecuteExW, which
// shows its own error box when nothing handles the address (here Wine's, for a tel: address with no
// handler). The window closed while the box is up closes and releases the view: the command's reply
// must not go through it.
TEST(StandIn, AViewClosedDuringACommandIsNotAnswered)
{
    const std::string page = document_url(origin, "index.html");
    const std::string open = "3\\n\"plugin:shell|open\"\\njson\\n{\"path\":\"tel:5551234\"}";
    const Outcome run =
        run_case("closed_during_command", "load\nmessage " + page + " right " + open + "\nclose message\n");
    EXPECT_EQ(run.status, 0u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    // The window went while the command ran: the box came, the window closed inside its loop.
    const int shown = run.find("dialog shown: ");
    const int closed = run.find("Controller.Close");
    ASSERT_GE(shown, 0) << run.all();
    EXPECT_GT(closed, shown) << run.all();
    EXPECT_EQ(run.find("PostWebMessageAsString", closed), -1) << run.all();
}

// --- navigation ----------------------------------------------------------------------------------

TEST(StandIn, NavigationStaysOnTheOriginAndNoWindowOpens)
{
    struct Case {
        std::string uri;
        bool cancelled;
    };
    const std::vector<Case> cases = {
        {"http://kestrova.localhost/index.html", false},
        {"http://kestrova.localhost/", false},
        {"http://kestrova.localhost", false},
        {"http://kestrova.localhost/styles.css?x#y", false},
        {"http://kestrova.localhost.example.com/", true},
        {"http://kestrova.localhostx/", true},
        {"http://kestrova.localhost@example.com/", true},
        {"https://kestrova.localhost/", true},
        {"http://example.com/?http://kestrova.localhost/", true},
        {std::string(guide), true},
        {"file:///C:/windows/win.ini", true},
        {"data:text/html,<p>hi</p>", true},
        {"javascript:alert(1)", true},
        {"about:blank", true},
    };
    std::string script = "load\n";
    for (const auto& c : cases) script += "navigate " + c.uri + "\nframe-navigate " + c.uri + "\n";
    script += "new-window " + std::string(guide) + "\nnew-window http://kestrova.localhost/index.html\n";
    script += "wait 1000\nclose message\n";
    const auto opened_before = recorded_starts();
    const Outcome run = run_case("navigation", script);
    ASSERT_EQ(run.status, 0u) << run.all();
    const auto cancels = run.lines("Cancel ");
    // The first is the document itself, as the shell navigates to it.
    ASSERT_EQ(cancels.size(), 1 + cases.size() * 2) << run.all();
    EXPECT_EQ(cancels[0], "0");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cancels[1 + 2 * i], cases[i].cancelled ? "1" : "0") << cases[i].uri;
        EXPECT_EQ(cancels[2 + 2 * i], cases[i].cancelled ? "1" : "0") << "frame " << cases[i].uri;
    }
    EXPECT_EQ(run.lines("Handled "), (std::vector<std::string>{"1 NewWindow 0", "1 NewWindow 0"}));
    if (std::getenv("KESTROVA_TEST_RECORDS") != nullptr) {
        EXPECT_EQ(recorded_starts(), opened_before);
    }
}

// --- the context menu ------------------------------------------------------------------------------

// The runtime's own menu, less what opens a window, downloads, moves through history, reloads or
// inspects, with no separator left at an end or doubled; nothing left, no menu at all.
TEST(StandIn, TheContextMenuKeepsOnlyWhatAFieldNeeds)
{
    struct Case {
        std::string menu;   // the runtime's items, by their names
        std::string shown;  // what the runtime shows once the shell has handled the event
    };
    const std::vector<Case> cases = {
        // The page's menu around a field: history and reload first, saving, printing and the
        // inspector after the field's own entries.
        {"back,forward,reload,separator,cut,copy,paste,separator,selectAll,separator,saveAs,print,separator,"
         "inspectElement",
         "shown cut,copy,paste,separator,selectAll"},
        // Two separators left side by side once the entries between them have gone.
        {"copy,separator,saveImageAs,separator,paste", "shown copy,separator,paste"},
        // A link's menu: it is copied, never opened or saved.
        {"openLinkInNewWindow,saveLinkAs,copyLinkLocation,separator,inspectElement",
         "shown copyLinkLocation"},
        // Entries the shell does not know of stay.
        {"spellCheck,emoji,separator,copy", "shown spellCheck,emoji,separator,copy"},
        {"back,forward,reload,separator,saveAs,print,separator,inspectElement", "none"},
    };
    std::string script = "load\n";
    for (const Case& c : cases) script += "context-menu " + c.menu + "\n";
    script += "close message\n";
    const Outcome run = run_case("context_menu", script);
    ASSERT_EQ(run.status, 0u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    const auto shown = run.lines("context menu ");
    ASSERT_EQ(shown.size(), cases.size()) << run.all();
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(shown[i], cases[i].shown) << cases[i].menu;

    // A runtime without ICoreWebView2_11 has no ContextMenuRequested: its own menu shows whole, and
    // the page is shown all the same.
    const Outcome older = run_case("context_menu_older_runtime",
                                   "view11 absent\nload\ncontext-menu back,copy\nclose message\n");
    ASSERT_EQ(older.status, 0u) << older.all();
    EXPECT_EQ(older.faults(), std::vector<std::string>{}) << older.all();
    EXPECT_GE(older.find("event NavigationCompleted 1"), 0) << older.all();
    EXPECT_EQ(older.count("add_ContextMenuRequested"), 0) << older.all();
    EXPECT_EQ(older.lines("context menu "), std::vector<std::string>{"shown back,copy"}) << older.all();
}

// --- process failures ----------------------------------------------------------------------------

TEST(StandIn, ProcessFailures)
{
    constexpr int browser = 0, render = 1, unresponsive = 2;
    // The kinds the runtime recreates by itself, and a frame's process: no reload, no end.
    const std::vector<int> recreated = {3, 4, 5, 6, 7, 8, 9};
    struct Case {
        std::string name;
        std::string script;
        DWORD status;
        int reloads;
        std::string dialog;      // a text the one dialog holds, or empty for none
        std::string diagnostic;  // the whole standard error stream
    };
    std::string helpers;
    for (const int kind : recreated) helpers += "process-failed " + std::to_string(kind) + "\n";
    std::string hangs;
    for (int i = 0; i < 6; ++i) hangs += "process-failed " + std::to_string(unresponsive) + "\n";
    const std::string render_line = "process-failed " + std::to_string(render) + "\n";
    const std::string browser_line = "process-failed " + std::to_string(browser) + "\n";
    // What the runtime says of a page process that crashed, and of a browser process that exited
    // (always UNEXPECTED, WebView2.idl), as the stand-in plays them by default.
    const std::string crashed = " (reason: crashed, exit code: -1073741819 (0xC0000005))";
    const std::string unexpected = " (reason: unexpected, exit code: -1073741819 (0xC0000005))";
    const std::string setup = "kestrova: " + std::string(setup_failed) + ": ";
    const std::string running = "kestrova: " + std::string(running_failed) + ": ";
    const std::string browser_dialog =
        std::string(browser_ended_lead) + unexpected + std::string(browser_ended_end);
    // A page process that ran out of memory, as a renderer does at its script heap's limit:
    // COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY, "The process terminated due to running out of
    // memory" (WebView2.idl), which a RENDER_PROCESS_EXITED may carry ("the reason may be any of the
    // reason values"). The IDL gives the exit code "for telemetry purposes" and no value for it:
    // 0xE0000008 is what Chromium-based programs report on Windows for a renderer that ran out of
    // memory (electron/electron#36614).
    const std::string out_of_memory_line = "process-failed " + std::to_string(render) + " 5 -536870904\n";
    const std::string out_of_memory = " (reason: out of memory, exit code: -536870904 (0xE0000008))";
    const std::vector<Case> cases = {
        {"helpers_before_load", "document stalls\n" + helpers + helpers + "close message\n", 0, 0, "", ""},
        {"helpers_after_load", "load\n" + helpers + helpers + helpers + "close message\n", 0, 0, "", ""},
        {"unresponsive_after_load", "load\n" + hangs + "close message\n", 0, 0, "", ""},
        {"render_before_load", "document stalls\n" + render_line, 101, 0, "",
         setup + "the WebView2 web process ended" + crashed + " before the page had loaded\n"},
        {"browser_before_load", "document stalls\n" + browser_line, 101, 0, "",
         setup + "the WebView2 browser process ended" + unexpected + "\n"},
        {"render_twice", "load\n" + render_line + "load\n" + render_line + "load\nclose message\n", 0, 2, "",
         ""},
        {"render_three_times", "load\n" + render_line + "load\n" + render_line + "load\n" + render_line, 101,
         2, std::string(stopped_detail),
         running + "the WebView2 web process ended" + crashed + "; it ended 3 times within a minute\n"},
        // One exit of the browser process: the dialog says what happened, not that it happened
        // repeatedly, with the runtime's reason, exit code and process description.
        {"browser_after_load", "load\n" + browser_line, 101, 0, browser_dialog,
         running + "the WebView2 browser process ended" + unexpected + "\n"},
        {"browser_after_load_described", "load\nprocess-failed 0 0 1 msedgewebview2.exe\n", 101, 0,
         std::string(browser_ended_lead) +
             " (reason: unexpected, exit code: 1, process: msedgewebview2.exe)" +
             std::string(browser_ended_end),
         running + "the WebView2 browser process ended (reason: unexpected, exit code: 1, process: "
                   "msedgewebview2.exe)\n"},
        // A runtime whose arguments lack ICoreWebView2ProcessFailedEventArgs2: the kind alone.
        {"browser_after_load_older_runtime", "failed-args base\nload\n" + browser_line, 101, 0,
         std::string(browser_ended_lead) + std::string(browser_ended_end),
         running + "the WebView2 browser process ended\n"},
        {"out_of_memory_before_load", "document stalls\n" + out_of_memory_line, 101, 0, "",
         setup + "the WebView2 web process ended" + out_of_memory + " before the page had loaded\n"},
        {"out_of_memory_once", "load\n" + out_of_memory_line + "load\nclose message\n", 0, 1, "", ""},
        // Running out of memory is named in the dialog too, in place of the disk or folder.
        {"out_of_memory_three_times",
         "load\n" + out_of_memory_line + "load\n" + out_of_memory_line + "load\n" + out_of_memory_line, 101,
         2, std::string(stopped_out_of_memory_detail),
         running + "the WebView2 web process ended" + out_of_memory + "; it ended 3 times within a minute\n"},
        {"render_three_times_older_runtime",
         "failed-args base\nload\n" + render_line + "load\n" + render_line + "load\n" + render_line, 101, 2,
         std::string(stopped_detail),
         running + "the WebView2 web process ended; it ended 3 times within a minute\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = run_case("process_" + c.name, c.script);
        EXPECT_EQ(run.status, c.status) << run.all();
        EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
        EXPECT_EQ(run.count("Reload"), c.reloads) << run.all();
        // Each reload answers the page failure before it, after the runtime's error page: on a later
        // turn than the failure's handler, as the handler's return brings the error page.
        const std::string page_failure = "> process-failed " + std::to_string(render);
        int failure = run.find(page_failure);
        for (int i = 0; i < c.reloads && failure >= 0; ++i) {
            SCOPED_TRACE("page failure " + std::to_string(i + 1));
            const int next = run.find(page_failure, failure + 1);
            const int end = next < 0 ? static_cast<int>(run.log.size()) : next;
            const int error_page = run.find_before("error page shown", failure, end);
            EXPECT_GE(error_page, 0) << run.all();
            if (error_page < 0) break;
            EXPECT_GE(run.find_before("event ProcessFailed " + std::to_string(render), failure, error_page),
                      0)
                << run.all();
            EXPECT_EQ(run.find_before("Reload", failure, error_page), -1) << run.all();
            EXPECT_GE(run.find_before("Reload", error_page, end), 0) << run.all();
            failure = next;
        }
        // Nothing is asked of a view the runtime has closed (after its browser process ended).
        EXPECT_EQ(run.lines("closed: "), std::vector<std::string>{}) << run.all();
        if (c.dialog.empty()) {
            EXPECT_EQ(run.dialogs.size(), 0u) << run.all();
        } else {
            ASSERT_EQ(run.dialogs.size(), 1u) << run.all();
            EXPECT_TRUE(has_dialog(run, webview2_stopped)) << run.dialogs[0];
            EXPECT_TRUE(has_dialog(run, c.dialog)) << run.dialogs[0];
            EXPECT_FALSE(has_dialog(run, "WebView2 Runtime")) << run.dialogs[0];
            if (c.dialog != stopped_detail) {
                EXPECT_FALSE(has_dialog(run, "repeatedly")) << run.dialogs[0];
                EXPECT_FALSE(has_dialog(run, "full disk")) << run.dialogs[0];
            }
        }
        EXPECT_EQ(run.stderr_lines(), c.diagnostic);
    }
}

// After a page-process exit the runtime shows its error page, which may land after the shell's
// Reload (WebView2.idl gives no order between the two), with its own navigation events and no
// further ProcessFailed: the shell still ends on its document, loaded, within the crash limit.
TEST(StandIn, AReloadThatDoesNotLandIsMadeAgain)
{
    const std::string document = document_url(origin, "index.html");
    const Outcome run =
        run_case("reload_not_landed", "error-page late\nload\nprocess-failed 1\nlanded\nclose message\n");
    ASSERT_EQ(run.status, 0u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    int at = run.find("> process-failed 1");
    EXPECT_TRUE(run.in_order({"Reload", "error page starts", "event NavigationCompleted 0 OPERATION_CANCELED",
                              "error page shown", "event NavigationCompleted 0 UNKNOWN", "Reload",
                              "event NavigationStarting " + document, "event NavigationCompleted 1"},
                             at))
        << run.all();
    EXPECT_EQ(run.count("Reload"), 2) << run.all();
    EXPECT_EQ(run.diagnostic, "");
    EXPECT_TRUE(run.dialogs.empty()) << run.all();
}

// A host that accepts the request and never answers: the shell stops waiting for it at the core's
// limit, answers it with an error from then on, and loads the page again, which then shows.
TEST(StandIn, AStalledHostIsBlockedAndThePageLoadedAgain)
{
    const std::string chart = "https://cdn.jsdelivr.net/npm/chart.js@4.4.1/dist/chart.umd.js";
    const std::string fonts = "https://fonts.googleapis.com/css2?family=Inter";
    const Outcome run = run_case(
        "stalled_host", "remote " + chart + " stalls\nremote " + fonts + " answers\nlanded\nclose message\n");
    ASSERT_EQ(run.status, 0u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    int at = 0;
    EXPECT_TRUE(
        run.in_order({"remote " + chart + " stalls", "remote " + fonts + " answered by the network",
                      "event WebResourceResponseReceived " + fonts, "Reload",
                      "event NavigationCompleted 0 OPERATION_CANCELED",
                      "remote " + chart + " answered by the shell " + std::to_string(blocked_response_status),
                      "remote " + fonts + " answered by the network", "event DOMContentLoaded",
                      "event NavigationCompleted 1"},
                     at))
        << run.all();
    EXPECT_EQ(run.count("Reload"), 1) << run.all();
    EXPECT_EQ(run.diagnostic, "");

    // A runtime without ICoreWebView2_2 has neither event the bound needs: the page then waits as
    // long as the network does, and the shell starts all the same.
    const Outcome older = run_case("stalled_host_older_runtime", "view2 absent\nload\nclose message\n");
    ASSERT_EQ(older.status, 0u) << older.all();
    EXPECT_EQ(older.faults(), std::vector<std::string>{}) << older.all();
    EXPECT_GE(older.find("event NavigationCompleted 1"), 0) << older.all();
}

// --- focus, position, closing --------------------------------------------------------------------

TEST(StandIn, FocusFollowsTheWindowIntoTheView)
{
    const Outcome run =
        run_case("focus", "load\nactivate\nmove-focus-requested 1\nmove-focus-requested 2\nclose message\n");
    ASSERT_EQ(run.status, 0u) << run.all();
    // Back from another window: the focus goes into the web view again, before the next action,
    // once: a second move (view, frame, view) would give the page a blur and a focus too many. Going
    // to the other window moves nothing.
    const int next = run.find("> move-focus-requested 1");
    const int activate = run.find("> activate");
    const int elsewhere = run.find("focus elsewhere");
    const int back = run.find("focus back");
    ASSERT_GE(activate, 0) << run.all();
    EXPECT_EQ(run.find_before("Controller.MoveFocus", activate, elsewhere), -1) << run.all();
    EXPECT_GE(run.find_before("Controller.MoveFocus", elsewhere, back), 0) << run.all();
    const auto moves =
        std::count_if(run.log.begin() + elsewhere, run.log.begin() + back,
                      [](const std::string& l) { return l.starts_with("Controller.MoveFocus"); });
    EXPECT_EQ(moves, 1) << run.all();
    EXPECT_EQ(run.lines("focus back, in the view: "), std::vector<std::string>{"1"}) << run.all();
    // Tab off the page's last element (or Shift+Tab off its first): the shell keeps it in the page.
    EXPECT_EQ(run.lines("Handled "), (std::vector<std::string>{"1", "1"})) << run.all();
    const int previous = run.find("> move-focus-requested 2");
    EXPECT_EQ(run.find("Controller.MoveFocus 1", next), next + 1) << run.all();
    EXPECT_EQ(run.find("Controller.MoveFocus 2", previous), previous + 1) << run.all();
}

TEST(StandIn, WindowMovesAreToldToTheView)
{
    const Outcome run = run_case("position", "load\nmove 40 30\nmoving\nclose message\n");
    ASSERT_EQ(run.status, 0u) << run.all();
    // Each told before the next action: a later notify cannot answer for an earlier move.
    const int move = run.find("> move ");
    const int moving = run.find("> moving");
    const int close = run.find("> close");
    EXPECT_GE(run.find_before("Controller.NotifyParentWindowPositionChanged", move, moving), 0) << run.all();
    EXPECT_GE(run.find_before("Controller.NotifyParentWindowPositionChanged", moving, close), 0) << run.all();
}

// Minimized, the view is hidden rather than given a size of nothing (the page would rebuild its
// chart for it), and shown again at the window's size on restore.
TEST(StandIn, AMinimizedWindowHidesTheView)
{
    const Outcome run = run_case("minimize", "load\nminimize\nwait 500\nrestore\nwait 500\nclose message\n");
    ASSERT_EQ(run.status, 0u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    const int minimize = run.find("> minimize");
    const int restore = run.find("> restore");
    const int close = run.find("> close");
    EXPECT_GE(run.find_before("Controller.put_IsVisible 0", minimize, restore), 0) << run.all();
    EXPECT_EQ(run.find_before("Controller.put_Bounds", minimize, restore), -1) << run.all();
    EXPECT_GE(run.find_before("Controller.put_IsVisible 1", restore, close), 0) << run.all();
    for (const std::string& bounds : run.lines("Controller.put_Bounds ")) {
        EXPECT_FALSE(bounds.starts_with("0 0 0 0")) << bounds;
        EXPECT_EQ(bounds.substr(0, bounds.find(" client ")), bounds.substr(bounds.find(" client ") + 8));
    }
}

// --- modal loops ------------------------------------------------------------------------------------

// An engine failure that arrives while a modal loop runs on the window's thread (the engine's
// events are calls into that thread, and the loop dispatches them) is acted on all the same: the
// dialog, the diagnostic, status 101.
void expect_failure_acted_on(const std::string& loop)
{
    const Outcome run = run_case("modal_" + loop, "load\nmodal " + loop +
                                                      "\nprocess-failed 0\nwait 500\nend-modal\nwait 6000\n"
                                                      "close message\n");
    EXPECT_EQ(run.status, 101u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    // The failure came inside that loop.
    const int failed = run.find("> process-failed 0");
    EXPECT_EQ(run.find("  inside the " + loop + " loop", failed), failed + 1) << run.all();
    EXPECT_TRUE(has_dialog(run, webview2_stopped)) << run.all();
    EXPECT_TRUE(run.diagnostic.starts_with("kestrova: " + std::string(running_failed) +
                                           ": the WebView2 browser process ended"))
        << run.diagnostic;
    // The failure waited for the loop's end: the dialog, and the window's destruction, come after it.
    const int ended = run.find("> end-modal");
    ASSERT_GE(ended, 0) << run.all();
    EXPECT_GT(run.find("dialog shown: Error"), ended) << run.all();
    EXPECT_GT(run.find("window destroyed"), ended) << run.all();
    EXPECT_EQ(run.find_before("dialog shown: Error", 0, ended), -1) << run.all();
}

// A failure put off behind the window menu, and then the window closed from outside (a posted
// WM_CLOSE, as taskkill or the end of the session sends it) before the menu ended: the failure
// still ends the program with its dialog, its diagnostic and 101.
TEST(StandIn, AFailureBehindTheWindowMenuOutlivesAClose)
{
    const Outcome run =
        run_case("modal_menu_then_close", "load\nmodal menu\nprocess-failed 0\nclose message\n");
    EXPECT_EQ(run.status, 101u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    const int failed = run.find("> process-failed 0");
    EXPECT_EQ(run.find("  inside the menu loop", failed), failed + 1) << run.all();
    EXPECT_TRUE(has_dialog(run, webview2_stopped)) << run.all();
    EXPECT_EQ(run.stderr_lines(),
              "kestrova: " + std::string(running_failed) +
                  ": the WebView2 browser process ended (reason: unexpected, exit code: -1073741819 "
                  "(0xC0000005))\n");
}

TEST(StandIn, AFailureDuringTheWindowMenuIsActedOn)
{
    expect_failure_acted_on("menu");
}

TEST(StandIn, AFailureDuringADialogIsActedOn)
{
    expect_failure_acted_on("dialog");
}

// Wine hands a window drag to the window manager where there is one; without one it runs the
// Windows move loop itself, as Windows does (win32.stand_in_no_wm).
TEST(StandInWithoutWindowManager, AFailureDuringAWindowDragIsActedOn)
{
    expect_failure_acted_on("move");
}

// A page process that ends during the window menu is reloaded all the same.
TEST(StandIn, APageProcessEndingDuringTheWindowMenuIsReloaded)
{
    const Outcome run =
        run_case("modal_menu_reload",
                 "load\nmodal menu\nprocess-failed 1\nwait 500\nend-modal\nload\nclose message\n");
    EXPECT_EQ(run.status, 0u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    int at = run.find("> process-failed 1");
    EXPECT_TRUE(run.in_order({"error page shown", "Reload", "event NavigationCompleted 1"}, at)) << run.all();
}

TEST(StandIn, Closing)
{
    for (const char* how : {"message", "box", "menu", "alt-f4"}) {
        SCOPED_TRACE(how);
        const Outcome run = run_case(std::string("close_") + how, std::string("load\nclose ") + how + "\n");
        EXPECT_EQ(run.status, 0u) << run.all();
        EXPECT_EQ(run.count("Controller.Close"), 1) << run.all();
        EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    }
    // Closed while the engine is still being created; its completion comes after.
    const Outcome run = run_case("close_while_creating", "environment close-first\n");
    EXPECT_EQ(run.status, 0u) << run.all();
    EXPECT_GE(run.find("CreateCoreWebView2EnvironmentWithOptions completed"), 0) << run.all();
    EXPECT_EQ(run.count("CreateCoreWebView2Controller"), 0) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    EXPECT_EQ(run.dialogs.size(), 0u);
    EXPECT_EQ(run.diagnostic, "");

    // Closed while the controller is being created: the runtime completes it with E_ABORT inside the
    // window's DestroyWindow. That is no failure: status 0, no dialog, no diagnostic.
    const Outcome controller = run_case("close_while_creating_controller", "controller close-first\n");
    EXPECT_EQ(controller.status, 0u) << controller.all();
    EXPECT_GE(controller.find("CreateCoreWebView2Controller completed 0x80004004 inside DestroyWindow"), 0)
        << controller.all();
    EXPECT_EQ(controller.faults(), std::vector<std::string>{}) << controller.all();
    EXPECT_EQ(controller.dialogs.size(), 0u) << controller.all();
    EXPECT_EQ(controller.diagnostic, "");
}

// --- the data folder -----------------------------------------------------------------------------

// A file where the data folder should be: the engine gets a temporary folder of its own, one line
// says so, the calculator runs and closes with 0, and the user's file stays as it was. The folder
// is removed once the browser process has exited and released it (the stand-in keeps it in use
// until then), and the program ends then, not at the end of its bound on the wait.
TEST(StandIn, AFileWhereTheDataFolderShouldBeGivesTheEngineATemporaryFolder)
{
    const std::string profile =
        local_app_data() + "\\" + std::string(shipped_context().settings.identity.identifier);
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    const std::string content = "the user's own file\n";
    std::ofstream(profile, std::ios::binary) << content;

    const Outcome run = run_case("data_folder_is_a_file", "load\nclose message\n");
    std::ifstream kept(profile, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    kept.close();
    fs::remove(profile, ignored);

    EXPECT_EQ(run.status, 0u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    const auto folders = run.lines("data-folder ");
    ASSERT_EQ(folders.size(), 1u) << run.all();
    EXPECT_NE(folders[0], profile);
    EXPECT_EQ(run.lines("data-folder-made "), std::vector<std::string>{"1"}) << run.all();
    // The temporary folder was there for the engine, and is gone once its browser process exited.
    EXPECT_GE(run.find("event BrowserProcessExited", run.find("Controller.Close")), 0) << run.all();
    EXPECT_FALSE(fs::exists(folders[0])) << folders[0];
    // Soon after the event: well inside the bound, counted from the view's close.
    const auto closed_to_end = run.ms_to_end("controller closed");
    ASSERT_TRUE(closed_to_end.has_value()) << run.all();
    EXPECT_LT(*closed_to_end, browser_exit_wait_ms) << run.all();
    EXPECT_GE(run.find("Navigate "), 0) << run.all();
    // One line on the standard error stream, naming the user's file and the folder used instead.
    EXPECT_EQ(std::count(run.diagnostic.begin(), run.diagnostic.end(), '\n'), 1) << run.diagnostic;
    EXPECT_NE(run.diagnostic.find(profile), std::string::npos) << run.diagnostic;
    EXPECT_NE(run.diagnostic.find(folders[0]), std::string::npos) << run.diagnostic;
    EXPECT_EQ(after, content);
    EXPECT_TRUE(run.dialogs.empty());
}

// A browser process that does not exit while the program waits (its event never comes): the
// program ends at the bound, with 0; the folder, still in use, is left to the system's clean-up.
TEST(StandIn, ATemporaryProfileWhoseBrowserProcessOutlivesTheRunEndsTheRunAtTheBound)
{
    const std::string profile =
        local_app_data() + "\\" + std::string(shipped_context().settings.identity.identifier);
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    std::ofstream(profile, std::ios::binary) << "a file in the data folder's place\n";

    const Outcome run = run_case("browser_outlives_the_run", "browser-exit never\nload\nclose message\n");
    fs::remove(profile, ignored);
    const auto folders = run.lines("data-folder ");
    for (const std::string& folder : folders) fs::remove_all(folder, ignored);

    ASSERT_EQ(run.status, 0u) << run.all();
    EXPECT_EQ(run.faults(), std::vector<std::string>{}) << run.all();
    ASSERT_EQ(folders.size(), 1u) << run.all();
    EXPECT_NE(folders[0], profile);
    EXPECT_EQ(run.count("event BrowserProcessExited"), 0) << run.all();
    // The bound is counted from after the window's end, which comes after the view's close; the
    // upper end is the case's own deadline, which a wait without a bound would meet.
    const auto closed_to_end = run.ms_to_end("controller closed");
    ASSERT_TRUE(closed_to_end.has_value()) << run.all();
    EXPECT_GE(*closed_to_end, browser_exit_wait_ms) << run.all();
}

}  // namespace
}  // namespace kestrova

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <kestrova.exe> <stand-in WebView2Loader.dll> <cases folder>\n",
                     argv[0]);
        return 2;
    }
    kestrova::exe_path = kestrova::windows_path(argv[1]);
    kestrova::stand_in_path = kestrova::windows_path(argv[2]);
    kestrova::cases_folder = kestrova::windows_path(argv[3]);
    return RUN_ALL_TESTS();
}
