// A file where one of the web engine's folders should be, in a private home of the test's own:
// the engine's sandbox would refuse to launch the web process, so the shell runs the engine on a
// temporary folder and says so once; the page works, closing ends with 0, and the user's file is
// left as it was. And a sandbox that fails at launch for a reason no folder check sees: the
// dialog says that the engine could not start its page process, in the sandbox's own words.
// Each case starts the shell once, with its own home, so each runs in a process of its own (see
// CMakeLists.txt).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "window_session.hpp"

namespace kestrova::window_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A home of its own under a fresh folder, with the base folders left to their places in it.
struct PrivateHome {
    fs::path root;
    fs::path home;
    PrivateHome()
    {
        char pattern[] = "/tmp/kestrova-home-XXXXXX";
        root = mkdtemp(pattern);
        home = root / "home";
        fs::create_directory(home);
        setenv("HOME", home.c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) unsetenv(name);
    }
    ~PrivateHome()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// What the test can tell of a file: its bytes, identity, mode and time of change.
std::string file_facts(const fs::path& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return "missing";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf() << "|" << info.st_ino << "|" << std::oct << info.st_mode << std::dec << "|"
        << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec << "|" << info.st_ctim.tv_sec << "."
        << info.st_ctim.tv_nsec;
    return out.str();
}

struct Case {
    const char* name;
    // Where the file goes, and which place the shell names, both relative to the home's folder.
    const char* file;
    const char* named;
};

class AFileWhereAFolderShouldBe : public ::testing::TestWithParam<Case> {};

struct Page {
    GtkWindow* window = nullptr;
    std::string answers;
};
Page page;

// The page shows its results, and the native command answers through the bridge.
constexpr const char* answers_script = R"JS(
    const deadline = Date.now() + 30000;
    while (document.querySelector('#futureValue').textContent !== '$35,513.50' && Date.now() < deadline)
        await new Promise(resolve => setTimeout(resolve, 50));
    const roi = await window.__kestrova_invoke('calculate_roi', {input: [10000, 84.71, 25, 5.7, 2.5, 0.5]});
    return [document.querySelector('#futureValue').textContent, typeof roi.future_value];
)JS";

TEST_P(AFileWhereAFolderShouldBe, ThePageRunsOnATemporaryProfile)
{
    const Case& c = GetParam();
    PrivateHome place;
    const fs::path file = place.root / c.file;
    if (fs::is_directory(file)) fs::remove(file);  // the home itself
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "the user's own file\n";
    const std::string before = file_facts(file);

    const platform::gtk::ShellHooks hooks{
        .opener = {},
        .web_view_created =
            [](GtkWindow* window, WebKitWebView* view) {
                page.window = window;
                g_signal_connect(view, "load-changed",
                                 G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                                     if (event != WEBKIT_LOAD_FINISHED || !page.answers.empty()) return;
                                     page.answers = "loaded";
                                     // The load that finished may be one the shell is replacing.
                                     g_idle_add(
                                         [](gpointer data) -> gboolean {
                                             auto* view = static_cast<WebKitWebView*>(data);
                                             if (wait_for_own_page(view, "the first load")) {
                                                 page.answers = page_json(view, answers_script);
                                             }
                                             gtk_window_close(page.window);
                                             return G_SOURCE_REMOVE;
                                         },
                                         v);
                                 }),
                                 nullptr);
                // An error dialog instead of the page, or a page that never loads, ends the run
                // rather than the time limit.
                g_timeout_add(
                    50,
                    [](gpointer) -> gboolean {
                        if (GtkDialog* dialog = GTK_DIALOG(open_message_dialog())) {
                            ADD_FAILURE() << "an error dialog came up";
                            gtk_dialog_response(dialog, GTK_RESPONSE_OK);
                            return G_SOURCE_REMOVE;
                        }
                        return page.answers.empty() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
                    },
                    nullptr);
                g_timeout_add_seconds(
                    120,
                    [](gpointer) -> gboolean {
                        if (page.answers.empty()) gtk_window_close(page.window);
                        return G_SOURCE_REMOVE;
                    },
                    nullptr);
            },
        .web_engine_library = {},
    };
    ErrorCapture errors;
    const int status = platform::gtk::run_shell(shipped_context(), hooks);
    const auto lines = errors.shell_lines();

    EXPECT_EQ(status, exit_closed);
    EXPECT_EQ(page.answers, R"(["$35,513.50","number"])");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    const std::string named = (place.root / c.named).string();
    const std::string expected =
        "kestrova: warning: the web engine's profile cannot be kept in the user's folders (" + named +
        " is not a folder); this run keeps a temporary one in ";
    EXPECT_TRUE(lines.front().starts_with(expected)) << lines.front();
    // The temporary folder is gone with the run.
    const std::string temporary = lines.front().substr(std::min(expected.size(), lines.front().size()));
    EXPECT_TRUE(temporary.starts_with("/")) << temporary;
    EXPECT_FALSE(fs::exists(temporary)) << temporary;
    EXPECT_EQ(file_facts(file), before);
}

INSTANTIATE_TEST_SUITE_P(Places, AFileWhereAFolderShouldBe,
                         ::testing::Values(Case{"DataProfile", "home/.local/share/com.varnholt.kestrova",
                                                "home/.local/share/com.varnholt.kestrova"},
                                           Case{"CacheBase", "home/.cache", "home/.cache"},
                                           Case{"Home", "home", "home"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Where the user's home holds a link to itself in a place the sandbox binds when it is there
// (~/.asoundrc, for sound), bubblewrap stops at launch: no check before the launch binds it.
TEST(ASandboxThatCannotLaunch, NamesItsCauseInTheDialogAndEndsWith101)
{
    PrivateHome place;
    fs::create_symlink(".asoundrc", place.home / ".asoundrc");
    const std::string cause = "bwrap: Can't find source path " + (place.home / ".asoundrc").string() +
                              ": Too many levels of symbolic links";
    int words[2] = {-1, -1};
    ASSERT_EQ(pipe(words), 0);
    ErrorCapture errors;
    // The shell ends this process itself once the dialog is dismissed, so it runs in a child.
    const pid_t child = fork();
    if (child == 0) {
        close(words[0]);
        static int said = words[1];
        // The dialog's words go to the test; then OK.
        g_timeout_add(
            50,
            [](gpointer) -> gboolean {
                GtkDialog* dialog = GTK_DIALOG(open_message_dialog());
                if (dialog == nullptr) return G_SOURCE_CONTINUE;
                const std::string text = text_property(G_OBJECT(dialog), "text") + "\n--\n" +
                                         text_property(G_OBJECT(dialog), "secondary-text");
                if (write(said, text.data(), text.size()) < 0) _exit(3);
                close(said);
                gtk_dialog_response(dialog, GTK_RESPONSE_OK);
                return G_SOURCE_REMOVE;
            },
            nullptr);
        g_timeout_add_seconds(
            120, [](gpointer) -> gboolean { _exit(4); }, nullptr);
        _exit(platform::gtk::run_shell(shipped_context(), {}));
    }
    close(words[1]);
    ASSERT_GT(child, 0);
    std::string shown;
    char buffer[1024];
    for (ssize_t got = 0; (got = read(words[0], buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(got));
    close(words[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const auto lines = errors.shell_lines();

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exit_startup_failed) << "status " << status;
    EXPECT_EQ(
        shown,
        "The WebKitGTK web engine could not start its page process.\n--\nThe engine is installed, but the "
        "process it shows the page in could not run here, so Kestrova has to close.\n\n" +
            cause);
    EXPECT_EQ(lines,
              std::vector<std::string>{"kestrova: setting up the application failed: the WebKitGTK web "
                                       "engine could not start its page process: " +
                                       cause});
}

}  // namespace
}  // namespace kestrova::window_test
