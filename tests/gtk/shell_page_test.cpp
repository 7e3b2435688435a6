// The real page in the real window: the shell runs in this process with the shipped context, and
// the tests drive the page through script evaluation and real X input (xdotool). The only
// stand-in is the opener, which records addresses instead of starting a browser.

#include <glib-unix.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "window_session.hpp"
// Xlib's macros (None, Bool) clash with GoogleTest's names: after it.
#include <gdk/gdkx.h>

namespace kestrova::window_test {
namespace {

using namespace std::chrono_literals;

struct Session {
    std::vector<std::string> opened;
    std::vector<std::vector<WebKitContextMenuAction>> menus;
};
Session session;

// One bridge call through the internal call function, as the page's own script would make it. The
// command is given as a script expression.
std::string invoke(std::string_view command_js, std::string_view args_js)
{
    return page(
        "try { const value = await window.__kestrova_invoke(" + std::string(command_js) + ", " +
        std::string(args_js) +
        "); return {ok: true, value}; } catch (error) { return {ok: false, error, type: typeof error}; }");
}

std::string bridge_call(std::string_view command, std::string_view args_js)
{
    return invoke(js_quote(command), args_js);
}

// A call of the page's own, answered. The native side handles the page's messages in the order
// they come, and the engine hands the page its input in order too: once this call has its answer,
// anything sent before it (by a click, a drop, a frame) has been handled, and what that caused has
// reached the page.
bool a_later_call_is_answered()
{
    return bridge_call("calculate_roi", "{input: [10000, 84.71, 25, 5.7, 2.5, 0.5]}")
        .starts_with(R"({"ok":true)");
}

// Scrolls an element into the middle of the view and clicks it with the real mouse.
void click_element(const std::string& selector, int button = 1)
{
    ASSERT_TRUE(point_at_element(selector, {"click", std::to_string(button)}));
}

// A marker that only survives as long as the document does.
void mark_document()
{
    page("window.testMarker = 'still here'; return true;");
}
std::string document_state()
{
    return page("return [location.origin + location.pathname, window.testMarker || null];");
}
const std::string same_document = R"(["kestrova://app/index.html","still here"])";

// The window is on screen before the engine loads: drawn, not only shown, since a Wayland
// compositor shows a window with its first frame.
TEST(StartUp, TheWindowIsDrawnBeforeTheEngineLoads)
{
    EXPECT_GE(frames_before_view(), 1);
}

TEST(PageFromStore, LoadsWithItsDefaultResults)
{
    EXPECT_TRUE(page_becomes("document.querySelector('#futureValue').textContent", R"("$35,513.50")"));
    EXPECT_EQ(page("return location.href;"), R"("kestrova://app/index.html")");
    // Every file comes from the embedded store, with the resolver's headers and no added policy.
    EXPECT_EQ(page("return [document.contentType, document.characterSet];"), R"(["text/html","UTF-8"])");
    // The engine fetches the scheme in CORS mode: the page's own files load because the resolver
    // names our origin as allowed.
    EXPECT_EQ(
        page(
            "const r = await fetch('/script.js'); return [r.type, r.status, r.headers.get('content-type')];"),
        R"(["cors",200,"text/javascript"])");
    // No policy header or element is added.
    EXPECT_EQ(page("const r = await fetch('/'); return r.headers.has('content-security-policy');"), "false");
    EXPECT_EQ(page("return document.querySelector('meta[http-equiv=\"Content-Security-Policy\" i]');"),
              "null");
}

TEST(PageEnvironment, HasTheInternalCallButNoGlobalInterfaceAndNoDeveloperTools)
{
    EXPECT_EQ(page("return '__KESTROVA__' in window;"), "false");
    EXPECT_EQ(page("return typeof window.__kestrova_invoke;"), R"("function")");
    // The engine offers its inspector only with developer extras on.
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(run_view())));
}

TEST(Bridge, AnswersAndRefusesLikeTheCore)
{
    const std::string defaults =
        "{input: {initial_investment: 10000, silver_price: 84.71, investment_period: 25, annual_return: 5.7,"
        " inflation_rate: 2.5, management_fees: 0.5}}";
    struct Case {
        std::string command;
        std::string args;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"calculate_roi", defaults,
         R"({"ok":true,"value":{"ounces_owned":118.04981702278363,"future_value":35513.50159808071,)"
         R"("total_roi":255.13501598080705,"inflation_adjusted_roi":91.55648560396712,)"
         R"("net_profit":25513.501598080707}})"},
        {"calculate_roi", "{input: [10000, 0, 25, 5.7, 2.5, 0.5]}",
         R"({"ok":false,"error":"Please enter valid positive values for all required fields","type":"string"})"},
        {"plugin:window|set_title", "{title: 'x'}",
         R"({"ok":false,"error":"Command plugin:window|set_title not allowed by ACL","type":"string"})"},
        {"plugin:webview|toggle_devtools", "{}",
         R"({"ok":false,"error":"Command plugin:webview|toggle_devtools not found","type":"string"})"},
        {"nope", "{}", R"({"ok":false,"error":"Command nope not found","type":"string"})"},
        // Typed arrays travel as raw bytes, which the open command does not take.
        {"plugin:shell|open", "new Uint8Array([104, 116])",
         R"({"ok":false,"error":"invalid args `path` for command `open`: command open expected a value for key )"
         R"(path but the IPC call used a bytes payload","type":"string"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bridge_call(c.command, c.args), c.expected) << c.command << " " << c.args;
    }
    EXPECT_TRUE(session.opened.empty());
}

TEST(Bridge, OpenFromOurPageReachesTheOpener)
{
    session.opened.clear();
    EXPECT_EQ(bridge_call("plugin:shell|open", "{path: 'https://example.com/guide'}"),
              R"({"ok":true,"value":null})");
    EXPECT_EQ(session.opened, std::vector<std::string>{"https://example.com/guide"});
}

// Adds a script for every frame of later documents, in the page's world (no world name) or in
// another; it runs `body` only inside a sandboxed frame, whose origin is opaque though its document
// comes from our scheme, and posts what `body` resolves to up to the top frame.
WebKitUserScript* add_frame_script(const std::string& body, const char* world)
{
    const std::string source =
        "if (window !== window.top && self.origin === 'null') {\n"
        "  (async () => {\n" +
        body +
        "\n  })().then(r => parent.postMessage(r, '*'), e => parent.postMessage(String(e), '*'));\n"
        "}";
    WebKitUserScript* script =
        world != nullptr
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                               nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(run_view()), script);
    return script;
}

void remove_frame_script(WebKitUserScript* script)
{
    webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(run_view()), script);
    webkit_user_script_unref(script);
}

// Loads our own page into a sandboxed frame and gives back what the frame script posted.
std::string sandboxed_frame_report()
{
    return page(R"JS(
        const frame = document.createElement('iframe');
        frame.setAttribute('sandbox', 'allow-scripts');
        frame.src = '/index.html';
        const answer = new Promise(resolve => window.addEventListener('message', e => resolve(e.data), {once: true}));
        document.body.appendChild(frame);
        const result = await answer;
        frame.remove();
        return result;
    )JS");
}

TEST(Bridge, AFrameCanNeitherPostNorRelay)
{
    session.opened.clear();
    // The script stands for a foreign page's in the frame.
    WebKitUserScript* script = add_frame_script(R"JS(
        const tries = [];
        for (const attempt of [
            () => parent.__kestrova_invoke('plugin:shell|open', {path: 'https://example.com/from-frame'}),
            () => parent.dispatchEvent(new CustomEvent('kestrova:call', {detail: '1\n"plugin:shell|open"\njson\n{}'})),
            // The frame's own window, once every script of the frame's start has run: our world's
            // listener, were it in the frame too, would relay it.
            async () => {
              if (document.readyState === 'loading')
                await new Promise(r => addEventListener('DOMContentLoaded', r, {once: true}));
              window.dispatchEvent(new CustomEvent('kestrova:call',
                  {detail: '1\n"plugin:shell|open"\njson\n{"path":"https://example.com/from-frame-itself"}'}));
            },
        ]) {
          try { await attempt(); tries.push('sent'); } catch (error) { tries.push(error.name); }
        }
        return [typeof window.webkit, typeof window.__kestrova_invoke, ...tries];
    )JS",
                                                nullptr);
    const std::string reply = sandboxed_frame_report();
    remove_frame_script(script);
    EXPECT_EQ(reply, R"(["undefined","undefined","SecurityError","SecurityError","sent"])");
    // A call of the page's own, answered after anything the frame sent before it.
    EXPECT_TRUE(a_later_call_is_answered());
    EXPECT_TRUE(session.opened.empty()) << ::testing::PrintToString(session.opened);
}

TEST(Bridge, AGuessedProofFromAFrameIsRemoteContent)
{
    session.opened.clear();
    // Only the shell itself can put a script into its world; this test does, in the frame, to show
    // that the native side holds even against a frame that reached the handler.
    const std::string world(platform::gtk::script_world_name);
    WebKitUserScript* script = add_frame_script(R"JS(
        const handler = window.webkit && window.webkit.messageHandlers.kestrova;
        if (!handler) return 'no handler';
        const call = (proof, command, args) =>
            handler.postMessage(proof + '\n1\n' + JSON.stringify(command) + '\njson\n' + JSON.stringify(args))
                .then(envelope => JSON.parse(envelope).text);
        return Promise.all([
          call('0'.repeat(64), 'plugin:shell|open', {path: 'https://example.com/from-frame'}),
          call('', 'plugin:window|set_title', {}),
        ]);
    )JS",
                                                world.c_str());
    const std::string reply = sandboxed_frame_report();
    remove_frame_script(script);
    EXPECT_EQ(
        reply,
        R"(["Command plugin:shell|open not allowed by ACL","Command plugin:window|set_title not allowed by ACL"])");
    EXPECT_TRUE(session.opened.empty());
}

TEST(Bridge, PageScriptThatPatchesBuiltInsLearnsNoProof)
{
    session.opened.clear();
    // Page script sets traps on everything the bridge might touch, then calls as the page would.
    const std::string report = page(R"JS(
        const seen = [];
        const keep = value => { try { seen.push(originalStringify([value])); } catch (e) { seen.push(String(value)); } };
        const originalStringify = JSON.stringify, originalParse = JSON.parse;
        const restore = [];
        const trap = (owner, name, make) => {
          const before = Object.getOwnPropertyDescriptor(owner, name);
          restore.push(() => before ? Object.defineProperty(owner, name, before) : delete owner[name]);
          Object.defineProperty(owner, name, make(before));
        };
        for (const name of ['secret', 'proof', 'payload', 'bytes', 'command', 'message', 'detail', 'text']) {
          trap(Object.prototype, name, () => ({
            configurable: true,
            get() { return undefined; },
            set(value) {
              keep(value);
              keep(Object.keys(this).map(key => String(Object.getOwnPropertyDescriptor(this, key).value)));
              Object.defineProperty(this, name, {value, writable: true, enumerable: true, configurable: true});
            },
          }));
        }
        const spy = (owner, name) => trap(owner, name, before => ({
          configurable: true, writable: true,
          value: function (...args) { keep(args); return before.value.apply(this, args); },
        }));
        spy(JSON, 'stringify');
        spy(JSON, 'parse');
        spy(Reflect, 'apply');
        spy(String.prototype, 'concat');
        spy(Function.prototype, 'call');
        spy(Function.prototype, 'bind');
        try {
          const roi = await window.__kestrova_invoke('calculate_roi', {input: [10000, 84.71, 25, 5.7, 2.5, 0.5]});
          const open = await window.__kestrova_invoke('plugin:shell|open', {path: 'https://example.com/trapped'});
          const leaked = seen.filter(text => /[0-9a-f]{64}/.test(text));
          // The traps do catch what passes them.
          const probe = {};
          probe.payload = 'probe';
          JSON.stringify({probe: 'probe'});
          const caught = seen.filter(text => text.includes('probe')).length;
          return [typeof roi.future_value, open, typeof window.webkit, caught, leaked];
        } finally {
          for (const undo of restore.reverse()) undo();
        }
    )JS");
    EXPECT_EQ(report, R"(["number",null,"undefined",2,[]])");
    EXPECT_EQ(session.opened, std::vector<std::string>{"https://example.com/trapped"});
}

TEST(Bridge, NamesAndArgumentsEndOnlyAtTheirEnd)
{
    session.opened.clear();
    const std::string open = "{path: 'https://example.com/guide'}";
    const std::string roi = "{input: [10000, 84.71, 25, 5.7, 2.5, 0.5]}";
    struct Case {
        std::string command_js;
        std::string args_js;
        std::string error;
    };
    const std::vector<Case> cases{
        {R"('plugin:shell|open\u0000x')", open, R"(Command plugin:shell|open\\u0000x not found)"},
        {R"('plugin:shell|open\ud800')", open, R"(Command plugin:shell|open\\ud800 not found)"},
        {R"('calculate_roi\u0000x')", roi, R"(Command calculate_roi\\u0000x not found)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invoke(c.command_js, c.args_js),
                  R"({"ok":false,"error":")" + c.error + R"(","type":"string"})")
            << c.command_js;
    }
    // Arguments text with more after a NUL, as page script can hand it to the bridge directly.
    const std::string forged = page(R"JS(
        const replies = [];
        for (const call of ['"plugin:shell|open"\njson\n{"path":"https://example.com/x"}',
                            '"calculate_roi"\njson\n{"input":[10000,84.71,25,5.7,2.5,0.5]}']) {
          const id = 900001 + replies.length;
          const reply = new Promise(resolve => window.addEventListener('kestrova:reply', function listen(e) {
            if (JSON.parse(e.detail).id !== id) return;
            window.removeEventListener('kestrova:reply', listen);
            resolve(JSON.parse(e.detail).text);
          }));
          window.dispatchEvent(new CustomEvent('kestrova:call', {detail: id + '\n' + call + '\u0000garbage'}));
          replies.push(await reply);
        }
        return replies;
    )JS");
    EXPECT_EQ(forged,
              R"(["invalid args `path` for command `open`: the arguments hold a NUL character",)"
              R"("invalid args `input` for command `calculate_roi`: the arguments hold a NUL character"])");
    EXPECT_TRUE(session.opened.empty());
}

TEST(Zoom, CtrlWheelAndCtrlPlusLeaveTheZoomAt100Percent)
{
    // A listener that is not passive makes the engine hand every wheel event to the page first;
    // the frames let the engine learn about the listener before the input comes.
    page(
        "window.seenZoomInput = []; const note = e => seenZoomInput.push(e.type + (e.ctrlKey ? '+ctrl' : '') "
        "+ (e.key ? ':' + e.key : ''));"
        " window.addEventListener('wheel', note, {passive: false}); window.addEventListener('keydown', note);"
        " for (let i = 0; i < 3; ++i) await new Promise(r => requestAnimationFrame(r)); return true;");
    const std::string width = page("return [innerWidth, devicePixelRatio, visualViewport.scale];");
    const ScreenPoint middle = screen_point(run_view(), 600, 450);
    ASSERT_TRUE(
        run_command({"xdotool", "mousemove", "--sync", std::to_string(middle.x), std::to_string(middle.y)}));
    ASSERT_TRUE(run_command(
        {"xdotool", "keydown", "ctrl", "click", "4", "click", "4", "click", "5", "keyup", "ctrl"}));
    ASSERT_TRUE(run_command({"xdotool", "key", "ctrl+plus", "ctrl+equal", "ctrl+minus"}));
    // The page did receive the input, and nothing zoomed.
    EXPECT_TRUE(
        page_becomes("seenZoomInput.filter(t => t === 'wheel+ctrl').length === 3 &&"
                     " ['+', '=', '-'].every(k => seenZoomInput.includes('keydown+ctrl:' + k))",
                     "true", 10s))
        << page("return seenZoomInput;");
    // The input went through the view on its way to the page: a zoom would have happened by now.
    EXPECT_EQ(webkit_web_view_get_zoom_level(run_view()), 1.0);
    EXPECT_EQ(page("return [innerWidth, devicePixelRatio, visualViewport.scale];"), width);
}

TEST(Links, GuideLinksGoToTheOpenerAndTheWindowStays)
{
    const std::string links =
        page("return [...document.querySelectorAll('a[target=_blank]')].map(a => a.href);");
    const int count = std::stoi(page("return document.querySelectorAll('a[target=_blank]').length;"));
    ASSERT_GT(count, 0) << "the page has no guide link";
    mark_document();
    session.opened.clear();
    for (int i = 0; i < count; ++i) {
        const std::string selector = "[data-test-link='" + std::to_string(i) + "']";
        page("document.querySelectorAll('a[target=_blank]')[" + std::to_string(i) +
             "].setAttribute('data-test-link', '" + std::to_string(i) + "'); return true;");
        click_element(selector);
        EXPECT_TRUE(
            pump_until([&] { return session.opened.size() == static_cast<std::size_t>(i) + 1; }, 10s));
    }
    // A later call's answer comes after anything the clicks sent.
    EXPECT_TRUE(a_later_call_is_answered());
    std::string opened = "[";
    for (const std::string& url : session.opened) opened += (opened.size() > 1 ? ",\"" : "\"") + url + "\"";
    EXPECT_EQ(opened + "]", links);
    EXPECT_EQ(document_state(), same_document);
    EXPECT_EQ(managed_window_count(), 1);
}

TEST(Links, AClickOnAnElementInsideAGuideLinkGoesToTheOpener)
{
    const std::string link = page(
        "const link = document.querySelector('a[target=_blank]'); const inner = "
        "document.createElement('span');"
        " inner.id = 'inside-link'; inner.append(...link.childNodes); link.append(inner); return link.href;");
    mark_document();
    session.opened.clear();
    click_element("#inside-link");
    EXPECT_TRUE(pump_until([] { return !session.opened.empty(); }, 10s)) << "nothing went to the opener";
    // A later call's answer comes after anything the click sent.
    EXPECT_TRUE(a_later_call_is_answered());
    ASSERT_EQ(session.opened.size(), 1u);
    EXPECT_EQ("\"" + session.opened.front() + "\"", link);
    EXPECT_EQ(document_state(), same_document);
    EXPECT_EQ(managed_window_count(), 1);
}

TEST(Links, TheCalculatorLinkScrollsWithoutNavigating)
{
    mark_document();
    page("scrollTo(0, 0); return true;");
    session.opened.clear();
    click_element("a[href='#calculator']");
    // The input section comes into view, in the same document; nothing goes to the opener.
    EXPECT_TRUE(page_becomes(
        "Math.abs(document.querySelector('#calculator').getBoundingClientRect().top) < 5", "true", 10s));
    EXPECT_EQ(page("return [location.hash, window.testMarker];"), R"(["#calculator","still here"])");
    EXPECT_TRUE(session.opened.empty());
}

// What the engine asks the shell about, in order: "decide <address>" for a navigation or a new
// window's, "create <address>" for a view to open a window in. Seen before any handler answers.
std::vector<std::string> engine_questions;

gboolean note_decision(GSignalInvocationHint*, guint, const GValue* values, gpointer)
{
    if (static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2])) ==
        WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return TRUE;
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    engine_questions.push_back(std::string("decide ") +
                               webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return TRUE;
}

gboolean note_create(GSignalInvocationHint*, guint, const GValue* values, gpointer)
{
    auto* action = static_cast<WebKitNavigationAction*>(g_value_get_boxed(&values[1]));
    engine_questions.push_back(std::string("create ") +
                               webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return TRUE;
}

bool engine_asked(const std::string& question)
{
    return pump_until(
        [&] {
            return std::find(engine_questions.begin(), engine_questions.end(), question) !=
                   engine_questions.end();
        },
        10s);
}

TEST(Navigation, TheMainFrameNeverLeavesOurOriginAndNoWindowOpens)
{
    // Plain links to elsewhere, which the hook leaves alone.
    page(
        "document.body.insertAdjacentHTML('beforeend', '<p id=\"test-links\" style=\"font-size: 40px\">"
        "<a id=\"plain-web\" href=\"https://example.com/plain\">plain</a> "
        "<a id=\"blank-ftp\" target=\"_blank\" href=\"ftp://example.com/file\">ftp</a></p>'); return true;");
    mark_document();
    session.opened.clear();
    engine_questions.clear();
    const guint decide_signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    const guint create_signal = g_signal_lookup("create", WEBKIT_TYPE_WEB_VIEW);
    const gulong decide_hook = g_signal_add_emission_hook(decide_signal, 0, note_decision, nullptr, nullptr);
    const gulong create_hook = g_signal_add_emission_hook(create_signal, 0, note_create, nullptr, nullptr);
    // Decisions about other origins that get past the shell's handler: it decides every one itself.
    static int undecided = 0;
    undecided = 0;
    const gulong decide_handler = g_signal_connect(
        run_view(), "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) -> gboolean {
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (!uri.starts_with("kestrova://app/")) ++undecided;
            return FALSE;
        }),
        nullptr);
    // The shell refuses a link's new window in its policy decision, so the engine never gets as far
    // as asking for a view to put one in. (Script's window.open asks for the view without a policy
    // decision; the shell refuses it there.)
    static int views_asked_for_links = 0;
    views_asked_for_links = 0;
    const gulong create_handler = g_signal_connect(
        run_view(), "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer) -> GtkWidget* {
            if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
                ++views_asked_for_links;
            return nullptr;
        }),
        nullptr);
    const std::vector<std::string> attempts{
        "location.href = 'https://example.com/away'",
        "location.href = 'data:text/html,away'",
        "location.href = 'about:blank'",
        "location.href = 'file:///etc/hostname'",
        "window.open('https://example.com/popup')",
        "window.open('about:blank')",
    };
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        // Each attempt, then in a later task one more navigation, which the engine asks about after
        // anything the attempt made it ask (the engine refuses a file address to the page itself).
        const std::string after = "https://example.com/after-attempt-" + std::to_string(i);
        page("setTimeout(() => { " + attempts[i] + "; setTimeout(() => { location.href = '" + after +
             "'; }, 0); }, 0); return true;");
        EXPECT_TRUE(engine_asked("decide " + after)) << attempts[i];
        EXPECT_EQ(document_state(), same_document) << attempts[i];
    }
    click_element("#plain-web");
    click_element("#blank-ftp");
    EXPECT_TRUE(engine_asked("decide https://example.com/plain"));
    EXPECT_TRUE(engine_asked("decide ftp://example.com/file"));
    EXPECT_EQ(document_state(), same_document);
    EXPECT_EQ(managed_window_count(), 1);
    g_signal_handler_disconnect(run_view(), create_handler);
    g_signal_handler_disconnect(run_view(), decide_handler);
    g_signal_remove_emission_hook(decide_signal, decide_hook);
    g_signal_remove_emission_hook(create_signal, create_hook);
    EXPECT_EQ(views_asked_for_links, 0);
    EXPECT_EQ(undecided, 0);
    EXPECT_TRUE(session.opened.empty());
    // Still our own content after the refusals.
    EXPECT_EQ(bridge_call("plugin:shell|open", "{path: 'https://example.com/after'}"),
              R"({"ok":true,"value":null})");
    page("document.querySelector('#test-links').remove(); return true;");
}

// Where the right button is pressed, and what the menu there must offer after the shell's pruning.
struct MenuCase {
    const char* name;
    const char* selector;
    const char* inserted;  // HTML added at the end of the body for the case, or nullptr
    std::vector<WebKitContextMenuAction> wanted;
};

TEST(ContextMenu, OffersNothingThatOpensAWindowDownloadsOrInspects)
{
    // Every menu the engine asks about, counted before any handler prunes or refuses it.
    static int asked = 0;
    const guint signal = g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint, const GValue*, gpointer) -> gboolean { return ++asked, TRUE; },
        nullptr, nullptr);
    const gulong handler = g_signal_connect(
        run_view(), "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer) -> gboolean {
            std::vector<WebKitContextMenuAction> actions;
            for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
                actions.push_back(
                    webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
            }
            session.menus.push_back(actions);
            return TRUE;  // seen; not shown
        }),
        nullptr);
    // A small picture (a grey square) and a stretch of the page with nothing in it.
    const std::vector<MenuCase> cases{
        {"a link", "a[target=_blank]", nullptr, {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
        {"an image",
         "#test-image",
         "<img id=\"test-image\" width=\"120\" height=\"120\" alt=\"\" src=\"data:image/svg+xml,"
         "%3Csvg xmlns='http://www.w3.org/2000/svg' width='12' height='12'%3E%3Crect width='12' height='12' "
         "fill='gray'/%3E%3C/svg%3E\">",
         {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
        {"the page's background", "#test-blank", "<div id=\"test-blank\" style=\"height: 120px\"></div>", {}},
        // The link's entries and the image's, with the separator between them kept.
        {"an image in a link",
         "#test-linked-image",
         "<a href=\"https://example.com/linked\" target=\"_blank\"><img id=\"test-linked-image\" "
         "width=\"120\" "
         "height=\"120\" alt=\"\" src=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' "
         "width='12' "
         "height='12'%3E%3Crect width='12' height='12' fill='gray'/%3E%3C/svg%3E\"></a>",
         {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
          WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
    };
    for (const MenuCase& c : cases) {
        if (c.inserted != nullptr) {
            page("document.body.insertAdjacentHTML('beforeend', " + js_quote(c.inserted) +
                 "); for (const img of document.querySelectorAll('img[id^=test-]')) await img.decode(); "
                 "return true;");
        }
        session.menus.clear();
        const int before = asked;
        click_element(c.selector, 3);
        EXPECT_TRUE(pump_until([&] { return asked > before; }, 10s)) << c.name << ": no menu was asked for";
        // The engine's question and every handler's answer came in one emission: what reached
        // this test's handler, after the shell's, is what would be shown.
        ASSERT_LE(session.menus.size(), 1u) << c.name;
        const std::vector<WebKitContextMenuAction> actions =
            session.menus.empty() ? std::vector<WebKitContextMenuAction>{} : session.menus.front();
        const auto has = [&](WebKitContextMenuAction action) {
            return std::find(actions.begin(), actions.end(), action) != actions.end();
        };
        for (const auto wanted : c.wanted) EXPECT_TRUE(has(wanted)) << c.name << ": " << wanted;
        for (const auto unwanted :
             {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
              WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
              WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
              WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
              WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
              WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}) {
            EXPECT_FALSE(has(unwanted)) << c.name << ": " << unwanted;
        }
        // No separator at either end of what is left.
        EXPECT_FALSE(!actions.empty() && actions.front() == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION) << c.name;
        EXPECT_FALSE(!actions.empty() && actions.back() == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION) << c.name;
    }
    g_signal_handler_disconnect(run_view(), handler);
    g_signal_remove_emission_hook(signal, hook);
    page(
        "for (const id of ['#test-image', '#test-blank']) document.querySelector(id).remove(); return true;");
}

// Another program, run while this process's event loop keeps going: what it does may need answers
// from this process (a drag's target is here). Its standard output is read as it comes.
struct Program {
    GPid pid = 0;
    int output = -1;
    bool ended = false;
    std::string text;
};

bool start_program(Program& program, const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    const gboolean started =
        g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                 static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                 nullptr, nullptr, &program.pid, nullptr, &program.output, nullptr, &error);
    if (!started) {
        ADD_FAILURE() << "cannot run " << argv.front() << ": " << error->message;
        g_error_free(error);
        return false;
    }
    g_unix_set_fd_nonblocking(program.output, TRUE, nullptr);
    g_child_watch_add(
        program.pid,
        [](GPid pid, gint, gpointer data) {
            static_cast<Program*>(data)->ended = true;
            g_spawn_close_pid(pid);
        },
        &program);
    return true;
}

// Reads what the program has written so far.
const std::string& output_of(Program& program)
{
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(program.output, buffer, sizeof buffer)) > 0) program.text.append(buffer, got);
    return program.text;
}

bool run_pumping(const std::vector<std::string>& argv)
{
    Program program;
    if (!start_program(program, argv)) return false;
    const bool ended = pump_until([&] { return program.ended; }, 30s);
    close(program.output);
    return ended;
}

// Marks the document and notes the drag events the page gets, for expect_no_drop_seen.
void watch_for_drops()
{
    mark_document();
    session.opened.clear();
    page(
        "window.seenDrags = []; for (const type of ['dragenter', 'dragover', 'drop'])"
        " document.addEventListener(type, () => seenDrags.includes(type) || seenDrags.push(type));"
        " return true;");
}

// Since watch_for_drops: the page saw no drag, stayed the same document and opened nothing.
void expect_no_drop_seen(const std::string& address)
{
    EXPECT_EQ(page("return seenDrags;"), "[]") << address;
    EXPECT_EQ(document_state(), same_document) << address;
    EXPECT_TRUE(session.opened.empty()) << address;
}

// A drag from another program, dropped onto the page: a dropped javascript: address would run in
// the page (the engine does not ask the navigation policy for it), with the bridge's rights. Drops
// from elsewhere never reach the page.
TEST(Drops, FromAnotherProgramRunNoScriptAndChangeNothing)
{
    const std::vector<std::string> addresses{
        "javascript:void(window.__kestrova_invoke('plugin:shell|open',{path:'https://example.com/dropped'}))",
        "javascript:'<p id=\"dropped\">dropped</p>'",
        "https://example.com/dropped-link",
    };
    for (const std::string& address : addresses) {
        watch_for_drops();
        Program source;
        ASSERT_TRUE(start_program(source, {KESTROVA_DRAG_SOURCE, address}));
        ASSERT_TRUE(pump_until([&] { return output_of(source).find('\n') != std::string::npos; }, 30s));
        int from_x = 0;
        int from_y = 0;
        ASSERT_EQ(std::sscanf(output_of(source).c_str(), "ready %d %d", &from_x, &from_y), 2) << source.text;
        const ScreenPoint to = screen_point(run_view(), 600, 300);
        // Press, move past the drag threshold, travel onto the page, linger there, release.
        ASSERT_TRUE(run_pumping({"xdotool",
                                 "mousemove",
                                 "--sync",
                                 std::to_string(from_x),
                                 std::to_string(from_y),
                                 "mousedown",
                                 "1",
                                 "sleep",
                                 "0.2",
                                 "mousemove",
                                 std::to_string(from_x + 30),
                                 std::to_string(from_y + 10),
                                 "sleep",
                                 "0.2",
                                 "mousemove",
                                 std::to_string(to.x),
                                 std::to_string(to.y),
                                 "sleep",
                                 "0.3",
                                 "mousemove",
                                 std::to_string(to.x + 10),
                                 std::to_string(to.y + 10),
                                 "sleep",
                                 "0.5",
                                 "mouseup",
                                 "1"}));
        EXPECT_TRUE(pump_until([&] { return source.ended; }, 30s)) << address;
        output_of(source);
        close(source.output);
        // The drag really happened, and ended, over the page.
        EXPECT_EQ(source.text.substr(source.text.find('\n') + 1), "begin\nend\n") << address;
        // A later call's answer reaches the page after anything the drag handed it.
        EXPECT_TRUE(a_later_call_is_answered());
        expect_no_drop_seen(address);
    }
    // The drag source's window goes as its program ends, once the window manager has let it go;
    // nothing else stays.
    EXPECT_TRUE(pump_until([] { return managed_window_count() == 1; }, 10s))
        << "windows managed: " << managed_window_count();
}

// A program that drops anyway after the window refused the drag, as a hostile X client can: the
// drop is refused too, and the page sees nothing of it.
TEST(Drops, ForcedAfterTheRefusalRunNoScriptAndChangeNothing)
{
    const std::vector<std::string> addresses{
        "javascript:void(window.__kestrova_invoke('plugin:shell|open',{path:'https://example.com/forced'}))",
        "https://example.com/forced-link",
    };
    const std::string window_id =
        std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(run_window()))));
    for (const std::string& address : addresses) {
        watch_for_drops();
        const ScreenPoint to = screen_point(run_view(), 600, 300);
        Program source;
        ASSERT_TRUE(start_program(
            source, {KESTROVA_FORCED_DROP, window_id, std::to_string(to.x), std::to_string(to.y), address}));
        // The program ends once the window has said it is done with the drop.
        EXPECT_TRUE(pump_until([&] { return source.ended; }, 40s)) << address;
        output_of(source);
        close(source.output);
        EXPECT_EQ(source.text, "status 0\nfinished 0\n") << address;
        // A later call's answer comes after anything the drop could have sent.
        EXPECT_TRUE(a_later_call_is_answered());
        expect_no_drop_seen(address);
    }
}

}  // namespace
}  // namespace kestrova::window_test

int main(int argc, char** argv)
{
    using namespace kestrova::window_test;
    return run_tests_in_window(argc, argv, {.opener = recording_opener(session.opened), .view_created = {}});
}
