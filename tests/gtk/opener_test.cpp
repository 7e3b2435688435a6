// The real default-handler path: a temporary desktop environment (XDG folders) registers a
// recording program as the handler of https and mailto addresses; opening an address, directly
// and through the `open` command, must start it with exactly that address as its one argument.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path root;

void write_file(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The environment must be in place before GIO first reads it.
void make_desktop()
{
    char pattern[] = "/tmp/kestrova-opener-XXXXXX";
    root = mkdtemp(pattern);
    fs::create_directories(root / "records");
    fs::create_directories(root / "environments");
    write_file(root / "record.sh",
               "#!/bin/sh\n"
               "# One file per start: the arguments, each ended by a NUL; and beside the records,\n"
               "# what the program found of an engine setting and of the cache folder variable.\n"
               "printf '%s\\n' \"${WEBKIT_DISABLE_DMABUF_RENDERER-unset}\" \"${XDG_CACHE_HOME-unset}\" > \"" +
                   (root / "environments").string() +
                   "/$$\"\n"
                   "out=\"" +
                   (root / "records").string() +
                   "/$$\"\n"
                   "printf '%s\\0' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
    fs::permissions(root / "record.sh", fs::perms::owner_all);
    write_file(root / "data/applications/kestrova-test-recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
               "Exec=" +
                   (root / "record.sh").string() +
                   " %u\n"
                   "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n");
    write_file(root / "config/mimeapps.list",
               "[Default Applications]\n"
               "x-scheme-handler/https=kestrova-test-recorder.desktop\n"
               "x-scheme-handler/mailto=kestrova-test-recorder.desktop\n");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

// The argument lists of the recorder's starts so far, waiting up to `timeout` for `expected` of them.
std::vector<std::vector<std::string>> recorded(std::size_t expected, std::chrono::milliseconds timeout = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::vector<std::string>> starts;
    do {
        starts.clear();
        for (const auto& entry : fs::directory_iterator(root / "records")) {
            if (entry.path().extension() == ".part") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<std::string> args;
            for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
            starts.push_back(args);
        }
        if (starts.size() >= expected) break;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return starts;
}

void clear_records()
{
    for (const auto& entry : fs::directory_iterator(root / "records")) fs::remove(entry.path());
    for (const auto& entry : fs::directory_iterator(root / "environments")) fs::remove(entry.path());
}

// What the one program started since the records were cleared found of the engine setting (line
// 0) and of the cache folder's variable (line 1).
std::string recorded_environment(int line = 0)
{
    if (recorded(1).size() != 1) return "no single start";
    const auto found = fs::directory_iterator(root / "environments");
    if (found == fs::directory_iterator()) return "nothing recorded";
    std::ifstream in(found->path());
    std::string value;
    for (int i = 0; i <= line; ++i) std::getline(in, value);
    return value;
}

TEST(DefaultHandler, StartsTheRegisteredProgramWithTheAddressAsItsOneArgument)
{
    clear_records();
    // Characters a shell would act on reach the handler untouched, and nothing runs them.
    const std::string marker = (root / "shell-ran").string();
    const std::string url = "https://example.com/guide?a=1&b=$(touch " + marker + ");c='d'|e`f`";
    EXPECT_TRUE(kestrova::platform::open_with_default_handler(url).ok());
    EXPECT_EQ(recorded(1), (std::vector<std::vector<std::string>>{{url}}));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorded(1).size(), 1u);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(DefaultHandler, TheOpenCommandHandsValidAddressesOver)
{
    for (const std::string url :
         {"https://www.kestrova.com/silver-ira-guide/", "mailto:someone@example.com"}) {
        clear_records();
        const kestrova::Payload payload{R"({"path":")" + url + R"("})"};
        const kestrova::Reply reply = kestrova::dispatch({.command = "plugin:shell|open",
                                                          .payload = payload,
                                                          .window_label = "main",
                                                          .local_content = true},
                                                         &kestrova::platform::open_with_default_handler);
        EXPECT_TRUE(reply.ok()) << text_of(reply);
        EXPECT_EQ(text_of(reply), "null");
        EXPECT_EQ(recorded(1), (std::vector<std::vector<std::string>>{{url}})) << url;
    }
}

// The shell sets some of the engine's settings in its environment; a program it opens an address
// with gets the environment without them, but with the user's own.
TEST(DefaultHandler, LaunchedProgramsGoWithoutTheEngineSettingsTheShellSet)
{
    const char* name = "WEBKIT_DISABLE_DMABUF_RENDERER";
    setenv(name, "0", 1);  // the user's own choice
    kestrova::platform::gtk::set_engine_environment();
    EXPECT_STREQ(getenv(name), "0");
    clear_records();
    EXPECT_TRUE(kestrova::platform::open_with_default_handler("https://example.com/own").ok());
    EXPECT_EQ(recorded_environment(), "0");

    unsetenv(name);
    kestrova::platform::gtk::set_engine_environment();
    EXPECT_STREQ(getenv(name), "1");
    clear_records();
    EXPECT_TRUE(kestrova::platform::open_with_default_handler("https://example.com/set").ok());
    EXPECT_EQ(recorded_environment(), "unset");

    // A folder the shell pointed at a stand-in (a file where the user's cache folder should be)
    // goes back to the user's value.
    const char* cache = "XDG_CACHE_HOME";
    const char* before = getenv(cache);
    const std::string saved = before != nullptr ? before : "";
    setenv(cache, "/home/someone/cache-file", 1);
    kestrova::platform::gtk::set_engine_variable(cache, "/tmp/kestrova-x/XDG_CACHE_HOME");
    EXPECT_STREQ(getenv(cache), "/tmp/kestrova-x/XDG_CACHE_HOME");
    clear_records();
    EXPECT_TRUE(kestrova::platform::open_with_default_handler("https://example.com/stand-in").ok());
    EXPECT_EQ(recorded_environment(1), "/home/someone/cache-file");
    if (before != nullptr) {
        setenv(cache, saved.c_str(), 1);
    } else {
        unsetenv(cache);
    }
}

TEST(DefaultHandler, FailuresGiveTheSystemsTextAndCode)
{
    clear_records();
    // Nothing handles tel: here.
    const auto error = kestrova::platform::open_with_default_handler("tel:5551234");
    ASSERT_FALSE(error.ok());
    EXPECT_TRUE(error.error().ends_with(")") && error.error().find(" (code ") != std::string::npos)
        << error.error();

    const kestrova::Payload payload{R"({"path":"tel:5551234"})"};
    const kestrova::Reply reply = kestrova::dispatch(
        {.command = "plugin:shell|open", .payload = payload, .window_label = "main", .local_content = true},
        &kestrova::platform::open_with_default_handler);
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(text_of(reply), "Scoped shell IO error: " + error.error());

    // An address with a NUL in it would be cut short on the way to the system: refused whole.
    const auto cut =
        kestrova::platform::open_with_default_handler(std::string("https://example.com/a\0b", 23));
    ASSERT_FALSE(cut.ok());
    EXPECT_TRUE(cut.error().find(" (code ") != std::string::npos) << cut.error();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(recorded(0, 0ms).empty());
}

}  // namespace

int main(int argc, char** argv)
{
    make_desktop();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    fs::remove_all(root);
    return status;
}
